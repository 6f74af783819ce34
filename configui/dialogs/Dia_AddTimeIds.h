// The control ids of the poll time dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::AddTimeId {

inline constexpr int Time = 1042;

} // namespace kavrin::configui::AddTimeId
