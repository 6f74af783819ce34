#include "mail/message/FilterAddress.h"

#include "mail/message/MessageLog.h"
#include "tests/support/RecordingLog.h"

#include "regex/RPattern.h"

#include <gtest/gtest.h>


TEST(FilterAddress, DeletesEveryMatchOfTheEnabledPatterns)
{
    struct Case {
        const char* text;
        bool startOn;
        const char* start;
        bool endOn;
        const char* end;
        const char* want;
    };
    const Case cases[] = {
        {"X-John@Example.COM", false, "^x-", false, "", "x-john@example.com"},
        {"X-John@Example.COM", true, "^x-", false, "", "john@example.com"},
        {"x-x-john@example.com", true, "x-", false, "", "john@example.com"},
        {"John@Old.Example", false, "", true, "\\.old\\.example$|@old\\.example$", "john"},
        {"X-John@Old.Example", true, "^X-", true, "@OLD\\.example$", "john"},
        {"nobody@example.com", true, "^x-", true, "\\.invalid$", "nobody@example.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterAddress(c.text, c.startOn, c.start, c.endOn, c.end), c.want) << c.text;
}

TEST(FilterAddress, AChangedPatternTakesEffectAtItsNextUse)
{
    EXPECT_EQ(FilterAddress("X-A@b", true, "^x-", false, ""), "a@b");
    EXPECT_EQ(FilterAddress("X-A@b", true, "@b$", false, ""), "x-a");
    EXPECT_EQ(FilterAddress("X-A@b", true, "^x-", false, ""), "a@b");
}

TEST(FilterAddress, ABadPatternThrowsAndIsTriedAgain)
{
    EXPECT_THROW(FilterAddress("a@b", true, "(unclosed", false, ""), regex::bad_regexpr);
    EXPECT_THROW(FilterAddress("a@b", true, "(unclosed", false, ""), std::invalid_argument);
    EXPECT_EQ(FilterAddress("Y-A@b", true, "^y-", false, ""), "a@b");
}

TEST(FilterAddress, ARunawayPatternEndsInsteadOfFreezing)
{
    kavrin::test::RecordingLog log;
    kavrin::SetMessageLog(&log);
    const std::string subject(40, 'a');
    const std::string runaway = "^(a|aa)+$"; // exponential backtracking without the budget
    EXPECT_EQ(FilterAddress(subject + "!", false, "", true, runaway), subject + "!");
    EXPECT_EQ(FilterAddress(subject + "?", false, "", true, runaway), subject + "?");
    // Reported once per pattern, not once per address; an address the pattern
    // handles quickly is still filtered.
    EXPECT_EQ(FilterAddress("aaaa", false, "", true, runaway), "");
    kavrin::SetMessageLog(nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(runaway), std::string::npos) << log.lines[0];
}

TEST(FilterAddress, OneBudgetEndsAGlobalDeletionThatIsCheapPerMatch)
{
    // Each search of the pattern is well within the budget (runs of 14
    // x without a y), but it matches at every position of a long address:
    // the whole deletion is bounded and reported like a single runaway.
    std::string address;
    while (address.size() < 5000)
        address += "xxxxxxxxxxxxxx.";
    kavrin::test::RecordingLog log;
    kavrin::SetMessageLog(&log);
    const std::string pattern = "(x+x+)+y|.";
    EXPECT_EQ(FilterAddress(address, true, pattern, false, ""), address);
    kavrin::SetMessageLog(nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(pattern), std::string::npos) << log.lines[0];
    // A short address the same pattern handles within the budget is
    // filtered as before.
    EXPECT_EQ(FilterAddress("xy.z", true, pattern, false, ""), "");
}
