// UID keys and the leave-on-server rule of the mailbox sessions.
//
// A key is Server + "!" + Username + "!" + the message's unique id, exactly
// as the protocol delivered it (for POP3 that id starts with the blank after
// the message number and ends with the line's CR LF). Keys are stored in
// msguids.tmp and compared byte for byte, so they must never be normalised.
// The decisions below say, for a listed message whose key is already in the
// downloaded-UID list, whether it is passed over and whether it is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

[[nodiscard]] std::string MakeUidKey(std::string_view server, std::string_view username, std::string_view uniqueId);

// The prefix that every key of an account starts with. A switched-off
// account (Server with a leading "!") owns the keys it stored while it was
// on, so the prefix is built from the server name without that "!".
[[nodiscard]] std::string UidKeyPrefix(std::string_view server, std::string_view username);

// The unique id of a POP3 UIDL line (leading blanks already removed): the
// text from the first blank on, line end included; empty without a blank.
[[nodiscard]] std::string Pop3UniqueId(std::string_view uidlLine);

// The leading decimal number of a text (after leading blanks), as atoi reads
// it; 0 without digits.
[[nodiscard]] int LeadingNumber(std::string_view text);

// Whole days between a download time and now, truncated toward zero.
[[nodiscard]] int64_t WholeDaysSince(int64_t downloadTime, int64_t now);

// The whole days the ageing of the downloaded-UID list keeps an entry of
// an account of that mode: it is dropped once older.
[[nodiscard]] int AgeingKeepDays(int mode, int keepDays);
// Any entry is dropped once older than this.
constexpr int kMaxAgeingDays = 2000;

struct LeaveOnServer {
    bool alreadyDownloaded = false; // pass it over in the download loop
    bool deleteFromServer = false;  // delete it on the server in this session
    bool deleteRequested = false;   // mark the stored UID entry
};

// A message whose key is in the list (mode: Leave_Mail_on_Host), of
// either protocol: never downloaded again; deleted with kLeaveMailDelete
// (its earlier deletion failed or never came), and with kLeaveMailKeepDays
// once keepDays whole days have passed since its download.
[[nodiscard]] LeaveOnServer KnownMessage(int mode, int keepDays, int64_t downloadTime, int64_t now);

} // namespace kavrin
