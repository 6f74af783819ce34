// The stored values of the settings that choose between modes, by name.
// The numbers are what the registry and the configuration text hold, so
// they never change.
#pragma once

namespace kavrin {

// Schedule_Mode: when the run loop starts a cycle.
inline constexpr int kScheduleInterval = 0;   // every Schedule_Waittime minutes
inline constexpr int kScheduleFixedTimes = 1; // at the fixed poll times

// Leave_Mail_on_Host: what becomes of a downloaded message on the server.
inline constexpr int kLeaveMailDelete = 0;   // deleted once downloaded
inline constexpr int kLeaveMailKeep = 1;     // a copy stays for good
inline constexpr int kLeaveMailKeepDays = 2; // a copy stays Leave_Mail_on_Host_days whole days

// Logfileoption: how the log file is kept.
inline constexpr int kLogOneFile = 0;    // one file, trimmed to Max_Logfile_Length
inline constexpr int kLogDailyFiles = 1; // the first line of a day moves the file to a dated name

// AV_Update: how often the signature update runs.
inline constexpr int kAvUpdateHourly = 0;
inline constexpr int kAvUpdateDaily = 1;

// Antispam_Mode: what becomes of spam (any other value: the header line
// and the log line only).
inline constexpr int kSpamToOperator = 0;  // "[SPAM] " subject, redirected to Spam_Operator
inline constexpr int kSpamMarkSubject = 1; // "[SPAM] " subject
inline constexpr int kSpamDelete = 2;      // deleted

// AV_Deliver_or_Divert: what becomes of a mail with a virus.
inline constexpr int kVirusToOperator = 0;            // to Virus_Operator only
inline constexpr int kVirusDeliverWrapped = 1;        // to its recipients, wrapped in a warning
inline constexpr int kVirusDeliverWrappedAndCopy = 2; // the same, and a copy to Virus_Operator
inline constexpr int kVirusDelete = 3;                // deleted

// React_on_Exchange_Err1 (no recipient accepted) and React_on_Exchange_Err2
// (a refusal): what delivery does with the mail.
inline constexpr int kReactRetry = 0;    // tried again in the next cycle
inline constexpr int kReactDelete = 1;   // deleted
inline constexpr int kReactBadmail = 2;  // moved to the BADMAIL folder
inline constexpr int kReactRedirect = 3; // to the postmaster (React_on_Exchange_Err1 only)

// React_on_Exchange_Err3: a mail without a sender.
inline constexpr int kNoSenderPlaceholder = 0; // sent with the placeholder sender
inline constexpr int kNoSenderDelete = 1;      // deleted
inline constexpr int kNoSenderBadmail = 2;     // moved to the BADMAIL folder

} // namespace kavrin
