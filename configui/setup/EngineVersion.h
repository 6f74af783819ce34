// The antivirus engine's version, as the setup records it when it starts:
// the version text of the engine of the program folder is stored as
// Antivirus\AV_Current_Version in the registry (so that the Antivirus page
// shows the engine that is there now, not what a service wrote long ago, or
// nothing). It comes from the engine's file list: the setup runs as root,
// and loads no code from the engine folder, which the service's user owns.
#pragma once

#include <string>

namespace kavrin::configui {

// programFolder: the service's program folder (with its AV/ folder).
// Returns the version text that was stored.
std::string RecordEngineVersion(const std::string& programFolder);

} // namespace kavrin::configui
