// The control ids of the list edit dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::ListeditId {

inline constexpr int Remove = 1002;
inline constexpr int Add = 1014;
inline constexpr int Heading = 1094;
inline constexpr int List = 1095;
inline constexpr int Import = 1098;
inline constexpr int Export = 1099;

} // namespace kavrin::configui::ListeditId
