// The age of the installed signatures, by the signed "Date" of the file
// list: a list dated more than kAheadToleranceSeconds after this machine's
// clock is no list to compare with (a wrong clock at the publisher, or a
// forged date, would otherwise lock out every later list), and signatures
// older than kOutdatedAfterDays are said in the log, since a replayed list
// or a host that cannot be reached leaves the engine scanning with them
// without any other sign.
#pragma once

#include <ctime>
#include <optional>
#include <string>

class ccXML_Element;
class Dialog_with_Logfile_and_Trigger;

namespace kavrin::av {

inline constexpr int kOutdatedAfterDays = 7;
inline constexpr std::time_t kAheadToleranceSeconds = 24 * 60 * 60;

// The list's signed date as a time; nothing when it has none.
[[nodiscard]] std::optional<std::time_t> ListDate(const ccXML_Element& list);

// Whether a date lies further after `now` than the clocks may differ.
[[nodiscard]] bool IsDatedAhead(std::time_t date, std::time_t now);

// A date as the log shows it ("14.11.2023 22:13", local time).
[[nodiscard]] std::string DateForLog(std::time_t date);

// Logs "Die Virensignaturen vom ... sind älter als N Tage!" when the
// installed list of base (ending in "/") is older than kOutdatedAfterDays
// at `now`; at most once a day for the same list.
void WarnWhenSignaturesOutdated(const std::string& base, std::time_t now, Dialog_with_Logfile_and_Trigger* log);

} // namespace kavrin::av
