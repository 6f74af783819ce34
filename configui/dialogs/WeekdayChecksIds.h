// The control ids of the seven weekday checks, Monday first, one id per
// day in order: the checks are named after them, and the code and the
// tests find the checks by them.
#pragma once

namespace kavrin::configui::WeekdayId {

inline constexpr int Monday = 1029;
inline constexpr int Tuesday = 1030;
inline constexpr int Wednesday = 1031;
inline constexpr int Thursday = 1032;
inline constexpr int Friday = 1033;
inline constexpr int Saturday = 1034;
inline constexpr int Sunday = 1035;

} // namespace kavrin::configui::WeekdayId
