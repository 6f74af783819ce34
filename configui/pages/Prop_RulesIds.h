// The control ids of the Rules page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::RulesId {

inline constexpr int List = 1007;
inline constexpr int Add = 1008;
inline constexpr int Change = 1009;
inline constexpr int Remove = 1010;
inline constexpr int MoveDown = 1011;
inline constexpr int MoveUp = 1012;

} // namespace kavrin::configui::RulesId
