// Line reader of the scan reports.
#include "mail/av/ScanReport.h"

#include "core/archive/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kavrin::av {

ReportRead ReadReportLines(const std::string& path, std::vector<std::string>& lines)
{
    lines.clear();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    if (text.size() > kMaxReportBytes)
        text.resize(kMaxReportBytes);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = last ? end : end + 1;
    }
    return outcome;
}

} // namespace kavrin::av
