/*
 * Reads and writes whole files in binary mode, so no line ending is translated.
 */
#include "tests/support/TextFile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavrin::test {

void WriteTextFile(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing here brings out buffered write errors, and a failed open or write also leaves the
    // stream failed and ends in this throw.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::string ReadTextFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace kavrin::test
