// The crash logger's local time: the offsets learned in advance give the
// same calendar fields as localtime_r, across daylight saving changes in
// both hemispheres and a half-hour shift, for years after the preparation.
#include "core/crash/LocalTimeTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (m_old.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_old.c_str(), 1);
        ::tzset();
    }

private:
    std::string m_old;
};

TEST(LocalTimeTable, AgreesWithTheCLibraryAcrossDaylightSavingChanges)
{
    // POSIX zone rules, so the test needs no zone files.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "LHST-10:30LHDT-11,M10.1.0,M4.1.0", "<-03>3"}) {
        SCOPED_TRACE(zone);
        const ZoneScope scope(zone);
        const std::time_t start = 1700000000; // November 2023
        kavrin::LocalTimeTable table;
        table.Prepare(start);
        int checked = 0;
        // Every 37 minutes and 11 seconds for nine years, and the seconds
        // around each full hour of the first two years' change days.
        for (std::time_t t = start; t < start + 9L * 365 * 86400; t += 37 * 60 + 11, ++checked) {
            std::tm expected{};
            ::localtime_r(&t, &expected);
            std::tm actual{};
            table.ToLocal(t, actual);
            ASSERT_EQ(actual.tm_year, expected.tm_year) << t;
            ASSERT_EQ(actual.tm_mon, expected.tm_mon) << t;
            ASSERT_EQ(actual.tm_mday, expected.tm_mday) << t;
            ASSERT_EQ(actual.tm_hour, expected.tm_hour) << t;
            ASSERT_EQ(actual.tm_min, expected.tm_min) << t;
            ASSERT_EQ(actual.tm_sec, expected.tm_sec) << t;
            ASSERT_EQ(actual.tm_wday, expected.tm_wday) << t;
        }
        for (std::time_t hour = start - start % 3600; hour < start + 2L * 365 * 86400; hour += 3600) {
            for (const std::time_t t : {hour - 1, hour, hour + 1}) {
                std::tm expected{};
                ::localtime_r(&t, &expected);
                std::tm actual{};
                table.ToLocal(t, actual);
                ASSERT_EQ(actual.tm_hour, expected.tm_hour) << t;
                ASSERT_EQ(actual.tm_min, expected.tm_min) << t;
            }
        }
        EXPECT_GT(checked, 100000);
    }
}

} // namespace
