// AntivirusRecord: the two configuration values that the antivirus driver
// writes while the rest of the mail processing only reads the
// configuration: the engine's version text (AV_Current_Version) and the
// time of the last signature update (Last_Update). Whoever owns the
// configuration points them at its members; the driver also stores them in
// the registry.
#pragma once

#include <ctime>
#include <string>

namespace kavrin::av {

struct AntivirusRecord {
    std::string* version = nullptr;
    std::time_t* lastUpdate = nullptr;
};

} // namespace kavrin::av
