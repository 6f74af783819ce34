// Line reader of the scan reports.
#include "mail/av/ScanReport.h"

#include "core/archive/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavrin::av {

// Empty lines are kept: "a\r\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
std::vector<std::string_view> SplitReportLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without an LF, find returns npos and the minimum makes the rest of the text the last
        // line. The same bound below keeps remove_prefix within the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

ReportRead ReadReportLines(const std::string& path, std::vector<std::string>& lines)
{
    lines.clear();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return ReportRead::Missing;
    std::string text;
    ReportRead outcome = ReportRead::Read;
    char block[8192];
    while (text.size() < kMaxReportBytes) {
        const ssize_t n = ::read(fd.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome = ReportRead::Failed;
            break;
        }
        if (n == 0)
            break;
        text.append(block, static_cast<std::size_t>(n));
    }
    // The loop checks the size only before each read, so the last block can overshoot the limit by
    // up to 8191 bytes, which are cut off here.
    if (text.size() > kMaxReportBytes)
        text.resize(kMaxReportBytes);
    for (const std::string_view line : SplitReportLines(text))
        lines.emplace_back(line);
    return outcome;
}

} // namespace kavrin::av
