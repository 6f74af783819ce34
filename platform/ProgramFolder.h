// The program folder: where the service keeps its state, queue, logs and
// (by default) its registry file. It is $KAVRIN_HOME when that is set and not
// empty, else the folder of the running executable. The result always ends
// in "/". Resolved on every call, so a test may change $KAVRIN_HOME.
#pragma once

#include <string>

namespace kavrin {

std::string ProgramFolder();

} // namespace kavrin
