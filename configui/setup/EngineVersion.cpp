// Starting the engine once for its version text.
#include "configui/setup/EngineVersion.h"

#include "mail/av/AntivirusEngine.h"

namespace kavrin::configui {

std::string RecordEngineVersion(const std::string& programFolder)
{
    // The version text is known also when the engine itself cannot start
    // (it names the signatures' date, or that there is none).
    std::string version;
    (void)StartAntivirusEngine(nullptr, programFolder, version);
    av::StoreEngineVersion(version);
    (void)UnloadAntivirusEngine();
    return version;
}

} // namespace kavrin::configui
