// SheetTransfer: moves the configuration into the sheet's page values and
// back. CopyIn makes copies of every record, so the pages can change, add
// and drop records freely; CopyOut, run only on OK, puts the pages' values
// and records in place of the configuration's. Values of a page the user
// never opened come back exactly as they went in.
#pragma once

#include "configui/logic/PageValues.h"
#include "core/config/Kavrin_Configuration.h"

#include <string>
#include <vector>

namespace kavrin::configui {

// rasEntries: the dial-up names the Connection page offers (the service's
// own phone book in the setup, the service's list in the administrator).
[[nodiscard]] SheetValues CopyIn(const Kavrin_Configuration& config, const std::vector<std::string>& rasEntries);
void CopyOut(const SheetValues& values, Kavrin_Configuration& config);

// Whether the postmaster setting lacks an "@" (an empty one included), which
// the sheet warns about after OK.
[[nodiscard]] bool PostmasterIncomplete(const Kavrin_Configuration& config);

} // namespace kavrin::configui
