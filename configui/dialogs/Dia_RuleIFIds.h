// The control ids of the rule condition dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::RuleIfId {

inline constexpr int When = 1022;
inline constexpr int WhenNot = 1023;
inline constexpr int Recipient = 1024;
inline constexpr int Sender = 1025;
inline constexpr int Subject = 1026;
inline constexpr int AttachmentName = 1027;
inline constexpr int Text = 1028;
inline constexpr int Body = 1029;
inline constexpr int Header = 1030;
inline constexpr int SizeCheck = 1031;
inline constexpr int SizeLimit = 1032;

} // namespace kavrin::configui::RuleIfId
