// A point of local time from its calendar fields, as the tests of dated
// files and schedules build them (daylight saving decided by the system).
#pragma once

#include <ctime>

namespace kavrin::test {

inline std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace kavrin::test
