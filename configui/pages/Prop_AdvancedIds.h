// The control ids of the Advanced page: its widgets are named after them,
// and the code and the tests find the widgets by them.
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

// The checks of the header fields that name recipients, one per field.
inline constexpr int HeaderReceivedFor = 1060;
inline constexpr int HeaderDeliveredTo = 1061;
inline constexpr int HeaderResentTo = 1062;
inline constexpr int HeaderXResentTo = 1063;
inline constexpr int HeaderRcptTo = 1064;
inline constexpr int HeaderXRcptTo = 1065;
inline constexpr int HeaderResentCc = 1066;
inline constexpr int HeaderResentBcc = 1067;
inline constexpr int HeaderXOriginallyTo = 1068;
inline constexpr int HeaderXMdaemonDeliverTo = 1069;
inline constexpr int HeaderOriginalRecipient = 1070;
inline constexpr int HeaderXWebdeForward = 1071;
inline constexpr int HeaderEnvelopeTo = 1072;
inline constexpr int HeaderXEnvelopeTo = 1073;
inline constexpr int HeaderXOriginalTo = 1076;
inline constexpr int HeaderXRealTo = 1077;
inline constexpr int HeaderXRecipient = 1078;
inline constexpr int HeaderXTo = 1079;
inline constexpr int HeaderXApparentlyTo = 1080;
inline constexpr int HeaderXDeliveredTo = 1082;
inline constexpr int HeaderXLyris = 1083;
inline constexpr int HeaderTo = 1084;
inline constexpr int HeaderCc = 1085;
inline constexpr int HeaderXXs4allTo = 1086;
inline constexpr int HeaderXMailHubApparentlyTo = 1087;
inline constexpr int HeaderXRcptOriginal = 1088;
inline constexpr int HeaderXMailScannerTo = 1089;

} // namespace kavrin::configui::AdvancedId
