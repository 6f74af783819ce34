// The command word of KavrinSrv: "service" (run under the service manager),
// "debug" (run in this console) or "cycle" (ask the service of this program
// folder, through its control socket, for a mail cycle now), in any case,
// bare or after one "-" or "/", and nothing after it. Without one, KavrinSrv
// opens its setup dialog; "--help" and "--version" (and "help" or "version"
// written like the command words) ask for the usage and the version; any
// other first argument, and a command word with more after it, is a word
// KavrinSrv does not know.
#pragma once

namespace kavrin {

enum class CommandWord { None, Service, Debug, Cycle, Help, Version, Unknown };

[[nodiscard]] CommandWord ParseCommandWord(int argc, const char* const* argv);

} // namespace kavrin
