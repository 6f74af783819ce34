// The control ids of the General page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::GeneralId {

inline constexpr int OneLogFile = 1004;
inline constexpr int DailyLogFiles = 1005;
inline constexpr int Postmaster = 1011;
inline constexpr int LogSize = 1012;

} // namespace kavrin::configui::GeneralId
