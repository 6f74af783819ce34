// The control ids of the Antivirus page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::AntivirusId {

inline constexpr int ToOperator = 1004;
inline constexpr int DeleteOnly = 1005;
inline constexpr int Operator = 1032;
inline constexpr int External = 1038;
inline constexpr int Integrated = 1039;
inline constexpr int Off = 1040;
inline constexpr int Hourly = 1041;
inline constexpr int Daily = 1042;
inline constexpr int DeliverWrapped = 1050;
inline constexpr int DeliverWrappedAndCopy = 1051;

} // namespace kavrin::configui::AntivirusId
