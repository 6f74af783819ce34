// The private program folder of a fuzz target: a fresh folder below the
// system's temporary folder made the working directory (message files,
// the queue file and the registry file live there), message pauses that
// are not waited, and the folder removed again when the process ends.
// Made once per process (FuzzFolder::Enter); Clear empties it between two
// inputs, so no input sees what an earlier one left.
#pragma once

#include <string>

namespace kavrin::fuzz {

class FuzzFolder {
public:
    // The folder, made and entered on the first call.
    static const std::string& Enter();
    // Removes every file of the folder but the registry.
    static void Clear();
};

} // namespace kavrin::fuzz
