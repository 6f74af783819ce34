// Reading the scan reports back: the lines of "scanresult.txt" (written by
// the engine driver or by an external scanner) and the first line of
// "scanresultn.txt". A report is read up to kMaxReportBytes; what lies
// beyond is left out, so a runaway report cannot fill the memory or an
// alert mail.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavrin::av {

inline constexpr std::size_t kMaxReportBytes = 256 * 1024;

enum class ReportRead { Missing, Read, Failed };

// The file's lines without their line ends (LF, CR LF). Missing when the
// file cannot be opened (lines stay empty), Failed when reading it failed
// after it was opened (lines holds what was read).
[[nodiscard]] ReportRead ReadReportLines(const std::string& path, std::vector<std::string>& lines);

} // namespace kavrin::av
