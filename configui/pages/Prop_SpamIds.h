// The control ids of the Spam page: its widgets are named after them, and
// the code and the tests find the widgets by them.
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

// The word-list rows (WordListRows()): each list's label, which shows its
// count, and its "..." button.
inline constexpr int WhiteSenderLabel = 1062;
inline constexpr int WhiteSenderButton = 1061;
inline constexpr int WhiteRecipientLabel = 1081;
inline constexpr int WhiteRecipientButton = 1082;
inline constexpr int WhiteSubjectLabel = 1083;
inline constexpr int WhiteSubjectButton = 1122;
inline constexpr int WhiteTextLabel = 1124;
inline constexpr int WhiteTextButton = 1123;
inline constexpr int WhiteAttachmentLabel = 1085;
inline constexpr int WhiteAttachmentButton = 1119;
inline constexpr int WhiteHeaderLabel = 1089;
inline constexpr int WhiteHeaderButton = 1120;
inline constexpr int BlackSenderLabel = 1128;
inline constexpr int BlackSenderButton = 1126;
inline constexpr int BlackRecipientLabel = 1129;
inline constexpr int BlackRecipientButton = 1127;
inline constexpr int BlackSubjectLabel = 1130;
inline constexpr int BlackSubjectButton = 1136;
inline constexpr int BlackTextLabel = 1138;
inline constexpr int BlackTextButton = 1137;
inline constexpr int BlackAttachmentLabel = 1131;
inline constexpr int BlackAttachmentButton = 1134;
inline constexpr int BlackHeaderLabel = 1132;
inline constexpr int BlackHeaderButton = 1135;

} // namespace kavrin::configui::SpamId
