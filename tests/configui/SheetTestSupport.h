// A configuration for the sheet tests in which every value the sheet
// edits differs from its default, with records in every list it edits; the
// sheet's pages by position, and the sheet a dialog action is handed.
#pragma once

#include "configui/sheet/ConfigSheet.h"
#include "core/config/Kavrin_Configuration.h"

namespace kavrin::test {

namespace sheetpage {
inline constexpr int kGeneral = 0;
inline constexpr int kPop3 = 1;
inline constexpr int kExchange = 2;
inline constexpr int kConnection = 3;
inline constexpr int kSchedule = 4;
inline constexpr int kRules = 6;
inline constexpr int kSpam = 7;
inline constexpr int kAdvanced = 8;
} // namespace sheetpage

[[nodiscard]] inline configui::ConfigSheet& SheetOf(QDialog& dialog)
{
    return dynamic_cast<configui::ConfigSheet&>(dialog);
}

[[nodiscard]] Kavrin_Configuration SheetSampleConfiguration();

} // namespace kavrin::test
