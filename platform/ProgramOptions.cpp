/*
 * Gives the programs one shared way to answer help and version requests and to refuse bad
 * arguments. AnswerStandardOption classifies the first argument through StandardOptionOf and
 * prints to standard output; the Refuse functions write to standard error and hand back the exit
 * status for the caller to return. The usage text comes from the caller's own function, which gets
 * the stream to write to.
 */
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
    // With no argument, null is passed on and classified as None, so the program carries on.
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

int RefuseArguments(std::string_view program, std::string_view problem, void (*usage)(std::FILE* to))
{
    // A string_view need not end in a NUL, so each text is printed with an explicit length.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
                 static_cast<int>(problem.size()), problem.data());
    usage(stderr);
    return 2;
}

int RefuseArgument(std::string_view program, std::string_view word, void (*usage)(std::FILE* to),
                   std::string_view why)
{
    std::string problem = "unknown argument \"" + std::string(word) + "\"";
    if (!why.empty())
        problem += " - " + std::string(why);
    return RefuseArguments(program, problem, usage);
}

} // namespace kavrin
