// The program folder: where the service keeps its state, queue, logs and
// (by default) its registry file. It is $KAVRIN_HOME when that is set and not
// empty, else the folder of the running executable. The result always ends
// in "/". Resolved on every call, so a test may change $KAVRIN_HOME.
//
// The service makes the program folder its working directory, so a folder
// or file named relative to where it was started must be anchored first:
// AnchorPathVariables turns $KAVRIN_HOME, $KAVRIN_REGISTRY and
// $KAVRIN_RUNDIR into absolute paths against the start directory, once,
// before any thread exists (it changes the environment).
#pragma once

#include <string>

namespace kavrin {

std::string ProgramFolder();

void AnchorPathVariables();

// The full path of the running executable; empty when it cannot be found
// (no /proc).
std::string ExecutablePath();

} // namespace kavrin
