// One RFC 3164 message to the local syslog socket, the way the C library's
// syslog() sends it: "<PRI>Mmm dd hh:mm:ss ident[pid]: text" as a single
// datagram to $KAVRIN_SYSLOG_SOCKET (default /dev/log), facility daemon.
//
// The text is data: it is copied, never used as a format, and in the log's
// visible form (LogSafeText.h) so a peer's reply cannot fake a second
// entry; the whole message is cut to the 1024 bytes the RFC allows, never
// inside a character or its escape. Sending allocates nothing, takes no lock and
// never blocks (a full socket loses the message), so the crash handler may
// call it. No syslog socket is no error: the message is simply not sent.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kavrin {

enum class SyslogSeverity { Error = 3, Warning = 4, Information = 6 };

inline constexpr int kSyslogFacilityDaemon = 3;
inline constexpr std::size_t kSyslogMessageLimit = 1024;

// $KAVRIN_SYSLOG_SOCKET when set and not empty, else "/dev/log".
[[nodiscard]] std::string SyslogSocketPath();

// Builds the message into `out` (at most kSyslogMessageLimit bytes) and
// returns its length. `when` is the local time of the event.
std::size_t FormatSyslogMessage(char* out, SyslogSeverity severity, const char* ident, long pid, const std::tm& when,
                                std::string_view text);

// Formats and sends one message; false when it could not be sent.
bool SendSyslogDatagram(const char* socketPath, SyslogSeverity severity, const char* ident, long pid,
                        const std::tm& when, std::string_view text);

} // namespace kavrin
