// The two options every program of ours answers before anything else:
// the help ("--help", "-h", "-?") and the version ("--version", "-V"), both
// printed to standard output with exit status 0. A word a program does not
// know is refused alike by every program: named, with the usage, on
// standard error, and exit status 2.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kavrin {

enum class StandardOption { None, Help, Version };

// What `argument` asks for; None for anything else (also for null).
[[nodiscard]] StandardOption StandardOptionOf(const char* argument);

// The project's version, as the build was configured ("0.1.0").
[[nodiscard]] const char* ProgramVersion();

// "PROGRAM (Kavrin) VERSION\n".
[[nodiscard]] std::string VersionText(std::string_view program);

// When the first argument asks for the help or the version: prints it to
// standard output (the help through `usage`) and returns true; the program
// then ends with exit status 0.
[[nodiscard]] bool AnswerStandardOption(int argc, const char* const* argv, std::string_view program,
                                        void (*usage)(std::FILE* to));

// The refusal of arguments a program cannot take: "PROGRAM: PROBLEM" and
// the usage on standard error. Returns the exit status 2.
int RefuseArguments(std::string_view program, std::string_view problem, void (*usage)(std::FILE* to));

// The same for one word the program does not know: "unknown argument "WORD"",
// with `why` after " - " when given.
int RefuseArgument(std::string_view program, std::string_view word, void (*usage)(std::FILE* to),
                   std::string_view why = {});

} // namespace kavrin
