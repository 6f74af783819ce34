// The control ids of the poll times dialog: its widgets are named after
// them, and the code and the tests find the widgets by them. The weekday
// checks are WeekdayId's.
#pragma once

namespace kavrin::configui::MultitimeId {

inline constexpr int Start = 1043;
inline constexpr int End = 1044;
inline constexpr int Step = 1045;

} // namespace kavrin::configui::MultitimeId
