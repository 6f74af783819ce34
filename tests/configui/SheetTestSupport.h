// A configuration for the sheet tests in which every value the sheet
// edits differs from its default, with records in every list it edits.
#pragma once

#include "core/config/Kavrin_Configuration.h"

namespace kavrin::test {

[[nodiscard]] Kavrin_Configuration SheetSampleConfiguration();

} // namespace kavrin::test
