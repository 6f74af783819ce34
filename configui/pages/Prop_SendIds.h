// The control ids of the Send page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::SendId {

inline constexpr int Server = 1009;
inline constexpr int Port = 1010;
inline constexpr int OwnPort = 1012;
inline constexpr int Auth = 1031;
inline constexpr int PopFirst = 1034;
inline constexpr int SendNow = 1037;
inline constexpr int Routing = 1043;
inline constexpr int SendLater = 1044;
inline constexpr int User = 1053;
inline constexpr int Password = 1054;

} // namespace kavrin::configui::SendId
