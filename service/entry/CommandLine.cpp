/*
 * Classifies the first argument alone; later arguments matter only by their number, which turns a
 * run mode into Unknown but leaves help and version as they are.
 */
#include "service/entry/CommandLine.h"

#include "core/text/AsciiCase.h"
#include "platform/ProgramOptions.h"

#include <string_view>

namespace kavrin {

CommandWord ParseCommandWord(int argc, const char* const* argv)
{
    if (argc < 2 || !argv[1])
        return CommandWord::None;
    // Tested before a prefix is removed: only one character is stripped below, so "--help" would
    // become "-help" and match nothing. For the same reason "-debug" is accepted while "--debug"
    // ends as Unknown.
    switch (StandardOptionOf(argv[1])) {
    case StandardOption::Help:
        return CommandWord::Help;
    case StandardOption::Version:
        return CommandWord::Version;
    case StandardOption::None:
        break;
    }
    std::string_view word = argv[1];
    if (!word.empty() && (word.front() == '-' || word.front() == '/'))
        word.remove_prefix(1);
    // A command word takes nothing after it.
    const bool alone = argc == 2;
    if (EqualsIgnoringAsciiCase(word, "service"))
        return alone ? CommandWord::Service : CommandWord::Unknown;
    if (EqualsIgnoringAsciiCase(word, "debug"))
        return alone ? CommandWord::Debug : CommandWord::Unknown;
    if (EqualsIgnoringAsciiCase(word, "cycle"))
        return alone ? CommandWord::Cycle : CommandWord::Unknown;
    if (EqualsIgnoringAsciiCase(word, "help"))
        return CommandWord::Help;
    if (EqualsIgnoringAsciiCase(word, "version"))
        return CommandWord::Version;
    return CommandWord::Unknown;
}

} // namespace kavrin
