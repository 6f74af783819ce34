// The control ids of the setup dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::SetupId {

inline constexpr int Install = 1001;
inline constexpr int Remove = 1002;
inline constexpr int Configure = 1003;

} // namespace kavrin::configui::SetupId
