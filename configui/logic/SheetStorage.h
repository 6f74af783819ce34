// SheetStorage: the registry side of editing the local configuration in
// the sheet. The load leaves a reload request that is still pending for a
// running service alone, and the save raises the request, so a running
// service takes the saved settings within a minute. Both run as one
// registry transaction each.
#pragma once

#include "core/config/Kavrin_Configuration.h"

#include <string>

namespace kavrin::configui {

// Loads config from the registry as every program does. False (with the reason) when the registry file
// cannot be opened.
[[nodiscard]] bool LoadForSheet(Kavrin_Configuration& config, std::string& error);

// Saves config and asks the running service to reload. False (with the reason) when
// the registry file did not take the change.
[[nodiscard]] bool SaveFromSheet(const Kavrin_Configuration& config, std::string& error);

} // namespace kavrin::configui
