// The two options every program of ours answers before anything else:
// the help ("--help", "-h", "-?") and the version ("--version", "-V"), both
// printed to standard output with exit status 0. A word a program does not
// know is its own to report (exit status 2).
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

} // namespace kavrin
