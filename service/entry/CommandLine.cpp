#include "service/entry/CommandLine.h"

#include <string_view>

namespace kavrin {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

CommandWord ParseCommandWord(int argc, const char* const* argv)
{
    if (argc < 2 || !argv[1])
        return CommandWord::None;
    std::string_view word = argv[1];
    if (!word.empty() && (word.front() == '-' || word.front() == '/'))
        word.remove_prefix(1);
    if (EqualsIgnoringAsciiCase(word, "service"))
        return CommandWord::Service;
    if (EqualsIgnoringAsciiCase(word, "debug"))
        return CommandWord::Debug;
    return CommandWord::None;
}

} // namespace kavrin
