// KavrinSrv started without a command word: the interactive setup. The
// setup dialog is the program KavrinSetup beside KavrinSrv (it needs Qt,
// which the service itself never loads); this process becomes it, handing
// it the path of this KavrinSrv for the service's unit.
#pragma once

namespace kavrin {

// Replaces the process by the setup program; returns only when that is not
// possible, with the exit code (the reason is on standard error). Without
// a graphical display it prints a hint instead and returns 2.
[[nodiscard]] int RunInteractive(void (*printUsage)());

} // namespace kavrin
