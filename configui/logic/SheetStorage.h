// SheetStorage: the registry side of editing the local configuration in
// the sheet. The load keeps a reload request that is still pending for a
// running service (the load itself answers the request for its own
// reader, which would otherwise swallow it), and the save raises the
// request, so a running service takes the saved settings within a minute.
// Both run as one registry transaction each.
#pragma once

#include "core/config/Kavrin_Configuration.h"

#include <string>

namespace kavrin::configui {

// Loads config from the registry as every program does; a pending
// General\Updated stays set. False (with the reason) when the registry file
// cannot be opened.
[[nodiscard]] bool LoadForSheet(Kavrin_Configuration& config, std::string& error);

// Saves config and sets General\Updated to 1. False (with the reason) when
// the registry file did not take the change.
[[nodiscard]] bool SaveFromSheet(const Kavrin_Configuration& config, std::string& error);

} // namespace kavrin::configui
