// Reading a LIST reply: see FtpListing.h. The fields are those of `ls -l`:
// permissions, links, owner, group, size, then month, day and year (or a
// time of day for recent files), then the name.
#include "net/ftp/FtpListing.h"

#include "core/text/AsciiCase.h"

#include <array>

namespace kavrin::ftp {

namespace {

constexpr std::array<std::string_view, 13> kMonths = {"jan", "feb", "mar", "apr", "may", "jun", "jul",
                                                      "aug", "sep", "oct", "nov", "dec", "???"};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads blank-separated fields of one line.
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : m_line(line) {}
    std::string_view Next()
    {
        SkipBlanks();
        const std::size_t start = m_pos;
        while (m_pos < m_line.size() && !IsBlank(m_line[m_pos]))
            ++m_pos;
        return m_line.substr(start, m_pos - start);
    }
    std::string_view Rest()
    {
        SkipBlanks();
        return m_line.substr(m_pos);
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_line.size() && IsBlank(m_line[m_pos]))
            ++m_pos;
    }
    std::string_view m_line;
    std::size_t m_pos = 0;
};

// The decimal value of a field of digits only, or -1.
int Number(std::string_view field)
{
    if (field.empty() || field.size() > 6)
        return -1;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The month's number; a name that is not one of the twelve counts as 1.
int MonthNumber(std::string_view name)
{
    const std::string lower = LowerAscii(name);
    for (std::size_t i = 0; i < 12; ++i)
        if (kMonths[i] == lower)
            return static_cast<int>(i) + 1;
    return 1;
}

// 00:00 local time of the day, or nothing when the day does not exist.
std::optional<std::time_t> Midnight(int year, int month, int day)
{
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_isdst = -1; // the library decides daylight saving
    const std::time_t when = std::mktime(&date);
    if (when == static_cast<std::time_t>(-1) || date.tm_mday != day || date.tm_mon != month - 1)
        return std::nullopt;
    return when;
}

} // namespace

std::vector<std::string> CutListingLines(std::string_view listing)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = listing.find_first_of("\r\n", start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = listing.substr(start, end - start);
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
    }
    return lines;
}

std::optional<ccFtpDirEntry> ParseListingLine(std::string_view line, std::time_t now)
{
    if (line.empty() || line.front() == 'd')
        return std::nullopt;
    FieldReader fields(line);
    for (int skipped = 0; skipped < 5; ++skipped)
        if (fields.Next().empty())
            return std::nullopt;
    const int month = MonthNumber(fields.Next());
    const int day = Number(fields.Next());
    const std::string_view yearOrTime = fields.Next();
    std::string_view name = fields.Rest();
    if (line.front() == 'l') // "name -> target"
        name = name.substr(0, name.find(" -> "));
    if (name.empty() || day < 1 || day > 31)
        return std::nullopt;

    std::optional<std::time_t> when;
    if (yearOrTime.find(':') != std::string_view::npos) {
        // A recent file: this year, unless that day is still to come.
        std::tm today{};
        localtime_r(&now, &today);
        when = Midnight(today.tm_year + 1900, month, day);
        if (!when || *when > now)
            when = Midnight(today.tm_year + 1900 - 1, month, day);
    } else {
        const int year = Number(yearOrTime);
        if (year < 1970 || year > 3000)
            return std::nullopt;
        when = Midnight(year, month, day);
    }
    if (!when)
        return std::nullopt;
    ccFtpDirEntry entry;
    entry.m_strName = std::string(name);
    entry.m_time = static_cast<std::int64_t>(*when);
    return entry;
}

} // namespace kavrin::ftp
