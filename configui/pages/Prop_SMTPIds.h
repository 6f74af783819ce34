// The control ids of the SMTP page: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::SmtpId {

inline constexpr int Server = 1009;
inline constexpr int Port = 1010;
inline constexpr int Timeout = 1011;
inline constexpr int UnknownRecipient = 1091;
inline constexpr int Refused = 1092;
inline constexpr int NoSender = 1093;

} // namespace kavrin::configui::SmtpId
