// The offsets of the local time zone, learned once; calendar arithmetic
// without the C library.
#include "core/crash/LocalTimeTable.h"

namespace kavrin {
namespace {

long OffsetAt(std::time_t time)
{
    std::tm local{};
    ::localtime_r(&time, &local);
    return local.tm_gmtoff;
}

// Year, month and day of a count of days since 1970-01-01 (proleptic
// Gregorian calendar).
void CivilFromDays(long days, std::tm& out)
{
    // Counts from 0000-03-01 instead, so that a leap day ends its year and eras of 146097 days
    // (400 years) repeat exactly. Day 0 becomes 719468: era 4, year 369 of it, day 306, shifted
    // month 10, which gives 1 January 1970.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long shiftedMonth = (5 * dayOfYear + 2) / 153; // March = 0
    const long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_mday = static_cast<int>(day);
}

} // namespace

void LocalTimeTable::Prepare(std::time_t from)
{
    constexpr std::time_t kDay = 24 * 60 * 60;
    m_count = 0;
    m_spans[m_count++] = {from, OffsetAt(from)};
    // At 366 days a year the window covers at least kYears whole years.
    const std::time_t end = from + kYears * 366 * kDay;
    long before = m_spans[0].offset;
    for (std::time_t day = from; day < end && m_count < static_cast<int>(m_spans.size()); day += kDay) {
        const long after = OffsetAt(day + kDay);
        if (after == before)
            continue;
        // The change lies in (day, day + kDay]: find its first second.
        std::time_t low = day;
        std::time_t high = day + kDay;
        // low keeps the old offset and high a different one; halving 86400 seconds takes at most
        // 17 steps and leaves high on the first second after the change.
        while (high - low > 1) {
            const std::time_t middle = low + (high - low) / 2;
            (OffsetAt(middle) == before ? low : high) = middle;
        }
        m_spans[m_count++] = {high, after};
        before = after;
    }
}

void LocalTimeTable::ToLocal(std::time_t time, std::tm& local) const
{
    long offset = m_count > 0 ? m_spans[0].offset : 0;
    // Spans ascend by start time, so the last one begun by then wins; earlier times take the first
    // span's offset.
    for (int i = 1; i < m_count && m_spans[i].from <= time; ++i)
        offset = m_spans[i].offset;
    const std::time_t shifted = time + offset;
    constexpr long kDay = 24 * 60 * 60;
    long days = static_cast<long>(shifted / kDay);
    long seconds = static_cast<long>(shifted % kDay);
    // Division truncates toward zero, so moments before 1970 borrow a day: -3600 gives day 0 and
    // second -3600, corrected to day -1 and 82800, which is 23:00.
    if (seconds < 0) {
        seconds += kDay;
        --days;
    }
    local = std::tm{};
    CivilFromDays(days, local);
    local.tm_hour = static_cast<int>(seconds / 3600);
    local.tm_min = static_cast<int>(seconds / 60 % 60);
    local.tm_sec = static_cast<int>(seconds % 60);
    // Adding 11 keeps the sum positive for negative days: day 0 gives 4, day -1 gives 3.
    local.tm_wday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    local.tm_gmtoff = offset;
}

} // namespace kavrin
