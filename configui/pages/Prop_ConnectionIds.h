// The control ids of the Connection page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::ConnectionId {

inline constexpr int UseHttpProxy = 1031;
inline constexpr int HttpHost = 1032;
inline constexpr int HttpPort = 1033;
inline constexpr int UseFtpProxy = 1037;
inline constexpr int FtpHost = 1038;
inline constexpr int FtpPort = 1039;
inline constexpr int Direct = 1049;
inline constexpr int DialUp = 1050;
inline constexpr int Connection = 1051;
inline constexpr int HangUp = 1052;
inline constexpr int User = 1053;
inline constexpr int Password = 1054;
inline constexpr int AutoPoll = 1055;
inline constexpr int Minutes = 1056;
inline constexpr int AnyConnection = 1057;

} // namespace kavrin::configui::ConnectionId
