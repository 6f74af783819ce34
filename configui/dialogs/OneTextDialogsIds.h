// The control ids of the one-text dialogs: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::OneTextId {

inline constexpr int Word = 1032;
inline constexpr int Domain = 1041;
inline constexpr int SpamZone = 1057;

} // namespace kavrin::configui::OneTextId
