/*
 * Both functions map text byte by byte through CsvChar, one to a stream in pieces of up to 4096
 * bytes, the other onto a string.
 */
#include "core/datefile/CsvText.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"

#include <array>
#include <ostream>

void WriteCsvText(std::ostream& file, std::string_view text)
{
    std::array<char, 4096> chunk{};
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), chunk.size());
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = CsvChar(text[i]);
        if (!file.write(chunk.data(), static_cast<std::streamsize>(n)))
            throw ccException(FormatResourceMessage(TextId::StatsFileNotWritten));
        text.remove_prefix(n);
    }
}

void AppendCsvText(std::string& out, std::string_view text)
{
    // The text must not view out itself, since resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    for (const char c : text)
        *to++ = CsvChar(c);
}
