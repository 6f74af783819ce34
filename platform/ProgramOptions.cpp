#include "platform/ProgramOptions.h"

#include "platform/ProgramVersion.h"

namespace kavrin {

StandardOption StandardOptionOf(const char* argument)
{
    if (!argument)
        return StandardOption::None;
    const std::string_view word = argument;
    if (word == "--help" || word == "-h" || word == "-?" || word == "/?")
        return StandardOption::Help;
    if (word == "--version" || word == "-V")
        return StandardOption::Version;
    return StandardOption::None;
}

const char* ProgramVersion() { return build::kVersion; }

std::string VersionText(std::string_view program)
{
    return std::string(program) + " (Kavrin) " + ProgramVersion() + "\n";
}

bool AnswerStandardOption(int argc, const char* const* argv, std::string_view program, void (*usage)(std::FILE* to))
{
    switch (StandardOptionOf(argc > 1 ? argv[1] : nullptr)) {
    case StandardOption::Help:
        usage(stdout);
        return true;
    case StandardOption::Version:
        std::fputs(VersionText(program).c_str(), stdout);
        return true;
    case StandardOption::None:
        break;
    }
    return false;
}

} // namespace kavrin
