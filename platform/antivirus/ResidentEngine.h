// ResidentEngine: the engine of a plug-in version that stays loaded after
// its last unload (one linked to stay resident, EngineInterface.h), named
// by the file it was loaded from. The driver releases it when another
// version takes its place; a version that was unloaded for good took its
// engine with it, and nothing of it is loaded again to ask.
#pragma once

#include "platform/antivirus/EngineInterface.h"

#include <string>

namespace kavrin::antivirus {

// The name the loader knows the plug-in by whose entry point this is
// ("" when none).
[[nodiscard]] std::string LoadedObjectName(GetKernelVersionFn entry);

// Calls ReleaseEngine of the plug-in loaded under this name when it is
// still loaded and exports one. True when it was called.
bool ReleaseResidentEngine(const std::string& loadedName);

} // namespace kavrin::antivirus
