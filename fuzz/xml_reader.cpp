// The XML reader, on a file as an update server may send it: element tags
// and text, escapes, nesting up to its depth bound, and every kind of
// premature end. What it read (all of it, or the part before a failure)
// must come back the same through Save and Load.
#include "core/xml/ccXML_Document.h"
#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/ScriptedLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    fuzz::FuzzFolder::Enter();
    std::ofstream("input.xml", std::ios::binary) << fuzz::Text(data, size);
    ccXML_Document read;
    (void)read.Load("input.xml");
    if (!read.Save("first.xml"))
        std::abort();
    ccXML_Document again;
    if (!again.Load("first.xml") || !again.Save("second.xml") || ReadFile("first.xml") != ReadFile("second.xml"))
        std::abort(); // what Save wrote does not read back as it was
    fuzz::FuzzFolder::Clear();
    return 0;
}
