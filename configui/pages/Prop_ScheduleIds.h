// The control ids of the Schedule page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::ScheduleId {

inline constexpr int Times = 1017;
inline constexpr int AddTime = 1018;
inline constexpr int AddMultiTime = 1019;
inline constexpr int RemoveTime = 1020;
inline constexpr int RemoveAllTimes = 1021;
inline constexpr int Interval = 1038;
inline constexpr int FixedTimes = 1039;
inline constexpr int WaitTime = 1040;

} // namespace kavrin::configui::ScheduleId
