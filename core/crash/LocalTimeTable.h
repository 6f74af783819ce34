// LocalTimeTable: local time for a signal handler. localtime_r takes the
// C library's time-zone lock, which a crashed thread may hold, so the crash
// logger learns the zone's offsets in advance: Prepare (not signal-safe)
// records the UTC offset in force from a start time on and every change of
// it (daylight saving) within the following years; ToLocal (signal-safe:
// arithmetic only) then gives the calendar fields of any later time. After
// the last change the table knows, its offset stays.
#pragma once

#include <array>
#include <ctime>

namespace kavrin {

class LocalTimeTable {
public:
    static constexpr int kYears = 10;

    // Learns the offsets from `from` on for kYears years.
    void Prepare(std::time_t from);
    // The local calendar fields of the time (tm_year, tm_mon, tm_mday,
    // tm_hour, tm_min, tm_sec, tm_wday); UTC before Prepare.
    void ToLocal(std::time_t time, std::tm& local) const;

private:
    struct Span {
        std::time_t from;
        long offset; // seconds east of UTC
    };
    std::array<Span, 4 * kYears + 1> m_spans{};
    int m_count = 0;
};

} // namespace kavrin
