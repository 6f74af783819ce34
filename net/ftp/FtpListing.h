// The FTP client's reading of a LIST reply: the text cut into lines, and a
// Unix-style long listing line ("-rw-r--r-- 1 u g 1234 Mar  5  2003 a.txt")
// turned into a file entry.
// Promises: directories, the summary line ("total 12") and any line whose
// fields do not form a valid date give no entry (never an exception); a
// file name keeps its blanks; a symbolic link is listed by its own name.
#pragma once

#include "net/ftp/ccFtpDirEntry.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::ftp {

// The complete lines of a listing, trimmed of white space at both ends. A
// line ends at CR or LF; a final piece without a line end (a listing cut
// short) is not taken.
[[nodiscard]] std::vector<std::string> CutListingLines(std::string_view listing);

// The entry of one trimmed line, or nothing. A time of day in place of the
// year means this year's date, or last year's when that lies after `now`.
[[nodiscard]] std::optional<ccFtpDirEntry> ParseListingLine(std::string_view line, std::time_t now);

} // namespace kavrin::ftp
