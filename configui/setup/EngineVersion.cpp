// The engine's version text, from the file list alone.
#include "configui/setup/EngineVersion.h"

#include "mail/av/AntivirusEngine.h"

namespace kavrin::configui {

std::string RecordEngineVersion(const std::string& programFolder)
{
    // The setup runs as root and the engine folder belongs to the service's
    // user: no code of it is loaded here. The version text names the
    // signatures' date, which the list holds.
    const std::string version = av::EngineVersionText(programFolder);
    av::StoreEngineVersion(version);
    return version;
}

} // namespace kavrin::configui
