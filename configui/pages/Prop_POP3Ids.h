// The control ids of the POP3/IMAP page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::Pop3Id {

inline constexpr int Domains = 1008;
inline constexpr int Accounts = 1010;
inline constexpr int AddAccount = 1011;
inline constexpr int ChangeAccount = 1012;
inline constexpr int RemoveAccount = 1013;
inline constexpr int ToggleAccount = 1014;
inline constexpr int AddDomain = 1015;
inline constexpr int RemoveDomain = 1016;
inline constexpr int PerPass = 1032;

} // namespace kavrin::configui::Pop3Id
