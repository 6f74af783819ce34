// The control ids of the Spam page: its widgets are named after them, and
// the code and the tests find the widgets by them. The word-list rows take
// theirs from WordListRows().
#pragma once

namespace kavrin::configui::SpamId {

inline constexpr int ToOperator = 1004;
inline constexpr int Servers = 1008;
inline constexpr int AddServer = 1015;
inline constexpr int RemoveServer = 1016;
inline constexpr int Enable = 1034;
inline constexpr int MarkSubject = 1050;
inline constexpr int Delete = 1051;
inline constexpr int Operator = 1054;
inline constexpr int ChangeServer = 1059;

} // namespace kavrin::configui::SpamId
