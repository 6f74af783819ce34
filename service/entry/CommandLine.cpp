#include "service/entry/CommandLine.h"

#include "core/text/AsciiCase.h"

#include <string_view>

namespace kavrin {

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
