// Whole numbers, dates and times as the dialogs take them, and the pattern
// check of the recipient filters.
#include "configui/logic/DateTimeText.h"
#include "configui/logic/FieldChecks.h"

#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

// Overflow gives an empty result and not a clamped number: 2147483647 is taken, 2147483648 is
// refused. One sign may stand directly before the digits, so "- 5" and "+-5" fail.
TEST(FieldChecks, WholeNumbersTakeBlanksAndASignAndNothingElse)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0", 0},          {" 42 ", 42},       {"-17", -17},           {"+5", 5},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"12a", std::nullopt},
        {"1.5", std::nullopt}, {"--5", std::nullopt}, {"+-5", std::nullopt}, {"- 5", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseWholeNumber(text), expected) << '"' << text << '"';
}

TEST(FieldChecks, RangeWarningNamesBothEnds)
{
    EXPECT_EQ(RangeWarning(60, 5000), "Bitte geben Sie eine ganze Zahl zwischen 60 und 5000 ein.");
}

TEST(FieldChecks, APatternThatDoesNotCompileIsNamedWithTheEnginesReason)
{
    EXPECT_FALSE(FilterPatternWarning("^kavrin-"));
    // An empty pattern counts as valid and gives no warning.
    EXPECT_FALSE(FilterPatternWarning(""));
    const auto warning = FilterPatternWarning("(abc");
    ASSERT_TRUE(warning);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with". The size check below then proves that some reason follows, without fixing the
    // engine's wording.
    EXPECT_EQ(warning->rfind("\"(abc\" ist kein gültiges Suchmuster: ", 0), 0u) << *warning;
    EXPECT_GT(warning->size(), std::string("\"(abc\" ist kein gültiges Suchmuster: ").size());
}

TEST(DateTimeText, TimesAndDatesParseOnlyWhenReal)
{
    // A year of -1 marks a row that is checked by hour and minute, and there -1 for both means
    // refused. With a year of 0 or more the hour and minute are not looked at.
    struct Case {
        const char* text;
        int hour, minute, year;
    };
    const Case cases[] = {
        {"12:30", 12, 30, -1},   {"0:5", 0, 5, -1},      {" 23:59 ", 23, 59, -1}, {"24:00", -1, -1, -1},
        {"47:59", -1, -1, -1},   {"12:60", -1, -1, -1},  {"", -1, -1, -1},        {"12:", -1, -1, -1},
        {"1230", -1, -1, -1},    {"12:3x", -1, -1, -1},  {"123:00", -1, -1, -1},  {"31/12/2024", 0, 0, 2024},
        {"29/02/2023", -1, -1, -1}, {"29/02/2024", 0, 0, 2024}, {"31/04/2024", -1, -1, -1},
    };
    for (const Case& c : cases) {
        const DateTimeValue v = ParseDateTimeText(c.text);
        if (c.year >= 0) {
            EXPECT_TRUE(v.IsDate()) << c.text;
            EXPECT_EQ(v.Year(), c.year) << c.text;
        } else {
            EXPECT_EQ(v.Hour(), c.hour) << c.text;
            EXPECT_EQ(v.Minute(), c.minute) << c.text;
        }
    }
}

TEST(DateTimeText, TextsFollowTheMaskLength)
{
    // The length picks the form: 5 gives a time, 10 a four-digit year, 8 a two-digit one. Empty
    // and invalid values both give an empty text.
    EXPECT_EQ(FormatDateTimeText(DateTimeValue::Time(8, 5), 5), "08:05");
    EXPECT_EQ(FormatDateTimeText(DateTimeValue::Date(2024, 3, 7), 10), "07/03/2024");
    EXPECT_EQ(FormatDateTimeText(DateTimeValue::Date(2024, 3, 7), 8), "07/03/24");
    EXPECT_EQ(FormatDateTimeText(DateTimeValue(), 5), "");
    EXPECT_EQ(FormatDateTimeText(DateTimeValue::Invalid(), 5), "");
}

} // namespace
} // namespace kavrin::configui
