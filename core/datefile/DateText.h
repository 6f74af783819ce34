// Date texts of the service: the eight-digit stamp of dated log file names
// and the "Date:" header line of the mails the service builds itself.
//
// The header uses English day and month names whatever the locale and ends
// with the local numeric zone offset, so a receiving server reads the right
// moment ("Date: Tue, 07 Mar 2006 09:05:02 +0100" CR LF).
#pragma once

#include <ctime>
#include <string>

// Today's local date as YYYYMMDD.
[[nodiscard]] std::string FormatDateStamp();
// The "Date: " header line for now, CR LF included.
[[nodiscard]] std::string FormatDateHeader();

namespace kavrin {

[[nodiscard]] std::string FormatDateStamp(std::time_t when);
[[nodiscard]] std::string FormatDateHeader(std::time_t when);

} // namespace kavrin
