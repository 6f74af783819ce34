// The control ids of the rule dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::RuleId {

inline constexpr int Remove = 1002;
inline constexpr int Name = 1011;
inline constexpr int AllConditions = 1012;
inline constexpr int Conditions = 1013;
inline constexpr int Add = 1014;
inline constexpr int Change = 1016;
inline constexpr int Redirect = 1017;
inline constexpr int Copy = 1018;
inline constexpr int Drop = 1019;
inline constexpr int Address = 1020;
inline constexpr int Stop = 1030;
inline constexpr int AnyCondition = 1050;

} // namespace kavrin::configui::RuleId
