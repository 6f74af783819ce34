// SheetStorage: the registry side of editing the local configuration in
// the sheet. The load leaves a reload request that is still pending for a
// running service alone. The save writes only what the user changed, so
// values the service wrote while the sheet was open (the antivirus update
// time, the log file's date) stay, and raises the request only when it
// wrote something; a running service then takes the saved settings within
// a minute. Both run as one registry transaction each.
#pragma once

#include "core/config/Kavrin_Configuration.h"

#include <string>

namespace kavrin::configui {

// Loads config from the registry as every program does, also from a file
// this user may only read. False (with the reason) when the registry file
// cannot be opened.
[[nodiscard]] bool LoadForSheet(Kavrin_Configuration& config, std::string& error);

// Saves the settings in which `edited` differs from `loaded` (the
// configuration as LoadForSheet gave it) and, when there were any, asks the
// running service to reload. False (with the reason) when the registry file
// did not take the whole change; nothing of it is kept then.
[[nodiscard]] bool SaveFromSheet(const Kavrin_Configuration& loaded, const Kavrin_Configuration& edited,
                                 std::string& error);

} // namespace kavrin::configui
