/*
 * Breaks a moment into local calendar fields and composes them as text. The overloads that take a
 * time do the work; those without arguments read the clock once and pass it on, so all fields of
 * one text belong to the same second.
 */
#include "core/datefile/DateText.h"

#include "core/FormatText.h"

#include <cstdlib>

namespace {

std::tm LocalTime(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    return tm;
}

} // namespace

namespace kavrin {

std::string FormatDateStamp(std::time_t when)
{
    const std::tm tm = LocalTime(when);
    // The C library counts years from 1900 and months from 0: tm_year 106, tm_mon 2 and tm_mday 7
    // give 20060307.
    return FormatComposed("%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string FormatDateHeader(std::time_t when)
{
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm tm = LocalTime(when);
    const long offsetMinutes = tm.tm_gmtoff / 60;
    // The sign is printed on its own, so hours and minutes need the absolute value: -12600 seconds
    // is -210 minutes, printed as -0330.
    const long absMinutes = std::labs(offsetMinutes);
    return FormatComposed("Date: %s, %02d %s %04d %02d:%02d:%02d %c%02d%02d\r\n",
                          kDays[tm.tm_wday % 7], tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900,
                          tm.tm_hour, tm.tm_min, tm.tm_sec, offsetMinutes < 0 ? '-' : '+',
                          absMinutes / 60, absMinutes % 60);
}

} // namespace kavrin

std::string FormatDateStamp()
{
    return kavrin::FormatDateStamp(std::time(nullptr));
}

std::string FormatDateHeader()
{
    return kavrin::FormatDateHeader(std::time(nullptr));
}
