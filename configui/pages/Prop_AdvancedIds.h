// The control ids of the Advanced page: its widgets are named after them,
// and the code and the tests find the widgets by them. The header checks
// take theirs from Prop_Advanced::kHeaderChecks.
#pragma once

namespace kavrin::configui::AdvancedId {

inline constexpr int AddPair = 1015;
inline constexpr int RemovePair = 1016;
inline constexpr int StartText = 1032;
inline constexpr int EndText = 1033;
inline constexpr int EventLog = 1035;
inline constexpr int StripStart = 1036;
inline constexpr int StripEnd = 1037;
inline constexpr int Pairs = 1074;
inline constexpr int Internal = 1075;
inline constexpr int External = 1081;
inline constexpr int RemoveReadReceipts = 1090;
inline constexpr int RemoveSensitivity = 1091;

} // namespace kavrin::configui::AdvancedId
