// When the run loop wakes for its minute check: just after the next local
// minute begins, whatever the time within the current one.
#include "service/app/NextMinuteCheck.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kavrin {
namespace {

std::chrono::system_clock::time_point LocalAt(int hour, int minute, int second, int millis)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(millis);
}

TEST(NextMinuteCheck, WakesJustAfterTheNextLocalMinuteBegins)
{
    struct Case {
        int second, millis, expected;
    } const cases[] = {
        {0, 0, 60000},   // the minute has just begun: the whole of it
        {0, 1, 59999},
        {30, 500, 29500},
        {59, 990, 10},
        {59, 999, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MillisecondsToNextMinute(LocalAt(23, 59, c.second, c.millis)), c.expected + kPastTheMinuteMs)
            << c.second << "." << c.millis;
}

} // namespace
} // namespace kavrin
