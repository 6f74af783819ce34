// The control ids of the account dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::Pop3SettingId {

inline constexpr int Server = 1003;
inline constexpr int DisplayName = 1004;
inline constexpr int Port = 1005;
inline constexpr int User = 1006;
inline constexpr int Password = 1007;
inline constexpr int Forward = 1008;
inline constexpr int Timeout = 1009;
inline constexpr int Collective = 1029;
inline constexpr int Single = 1030;
inline constexpr int Reroute = 1031;
inline constexpr int Days = 1032;
inline constexpr int RerouteTo = 1033;
inline constexpr int Delete = 1037;
inline constexpr int Keep = 1050;
inline constexpr int KeepDays = 1051;
inline constexpr int Pop3Ssl = 1076;
inline constexpr int Imap = 1077;
inline constexpr int ImapSsl = 1078;
inline constexpr int Pop3 = 1079;

} // namespace kavrin::configui::Pop3SettingId
