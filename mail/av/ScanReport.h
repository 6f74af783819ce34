// Reading the scan reports back: the lines of "scanresult.txt" (written by
// the engine driver or by an external scanner) and the first line of
// "scanresultn.txt". A report is read up to kMaxReportBytes; what lies
// beyond is left out, so a runaway report cannot fill the memory or an
// alert mail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::av {

inline constexpr std::size_t kMaxReportBytes = 256 * 1024;

enum class ReportRead { Missing, Read, Failed };

// The lines of a report's text, without their line ends: each ends at an
// LF, with a CR before it dropped; a last line without LF counts, an LF at
// the very end starts no further line. The views point into `text`. Both
// readers of a report (the scan result, the alert mail) cut it by this.
[[nodiscard]] std::vector<std::string_view> SplitReportLines(std::string_view text);

// The file's lines without their line ends (LF, CR LF). Missing when the
// file cannot be opened (lines stay empty), Failed when reading it failed
// after it was opened (lines holds what was read).
[[nodiscard]] ReportRead ReadReportLines(const std::string& path, std::vector<std::string>& lines);

} // namespace kavrin::av
