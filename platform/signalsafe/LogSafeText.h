// The one rule for text that goes into a log line, whatever the log's
// destination (log file, backlog, log pipe, administrators, system log):
// every character stays visible and the line stays one line. Control
// characters (C0, DEL, C1) and the Unicode line and paragraph separators
// are shown as escapes ("\r", "\n", "\t", "\x1B", "\u2028"), and a byte that
// does not start a valid UTF-8 character is shown as "\xHH", so text from a
// peer (a mail header, a server's reply, an administrator's line, a file
// name) can neither start a second, genuine-looking line nor send escape
// sequences to a terminal. A backslash stays as it is.
//
// LogSafeCharacter allocates nothing and takes no lock, so the crash
// handler's system-log path may use it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin {

// The longest visible form of one character ("\u2028").
inline constexpr std::size_t kLogSafeFormMax = 6;

// The visible form of the character that starts at text[at] (at below the
// text's size) is written to `form`, its length to formLength; returns how
// many bytes of `text` the character took (at least 1).
std::size_t LogSafeCharacter(std::string_view text, std::size_t at, char (&form)[kLogSafeFormMax],
                             std::size_t& formLength);

// The whole text in its visible form.
[[nodiscard]] std::string LogSafe(std::string_view text);
// The same, appended to `out`.
void AppendLogSafe(std::string& out, std::string_view text);

} // namespace kavrin
