/*
 * Checks the text helpers with tables of cases and with loops over whole byte ranges. Two kinds of
 * case handling are kept apart: the ASCII functions change just the letters A to Z and a to z,
 * while FoldForMatch also folds letters such as Ä and ß and returns UTF-8. The remaining tests
 * cover number parsing, replacing characters, formats without arguments and the reported system
 * version.
 */
#include "core/ccException.h"
#include "core/text/AsciiCase.h"
#include "core/text/OSVersion.h"
#include "core/text/StringHelpers.h"
#include "core/text/UnicodeFold.h"

#include <gtest/gtest.h>

#include <climits>

TEST(StringHelpers, StringToIntFollowsAtoi)
{
    struct Case {
        const char* text;
        int number;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is not a digit: "12abc" gives 12, "- 5" gives 0. Numbers out of range stop at INT_MAX or
    // INT_MIN, where the behaviour of atoi itself is undefined.
    const Case cases[] = {
        {"  42  ", 42},      {"\t-17\r\n", -17}, {"+8", 8},   {"12abc", 12},   {"abc", 0},
        {"", 0},             {"   ", 0},         {"-", 0},    {"- 5", 0},      {"007", 7},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringToInt(c.text), c.number) << '"' << c.text << '"';
        // The flag follows from the number, so a word such as "abc" counts as false.
        EXPECT_EQ(StringToBool(c.text), c.number != 0) << '"' << c.text << '"';
    }
    EXPECT_FALSE(StringToBool("0"));
    EXPECT_TRUE(StringToBool(" 2 "));
}

TEST(StringHelpers, TextAfterLastDash)
{
    EXPECT_EQ(TextAfterLastDash("nodash"), "nodash");
    EXPECT_EQ(TextAfterLastDash("-"), "");
    EXPECT_EQ(TextAfterLastDash("a-b-c"), "c");
    EXPECT_EQ(TextAfterLastDash("ends-"), "");
    EXPECT_EQ(TextAfterLastDash(""), "");
}

TEST(StringHelpers, ReplacingCharacters)
{
    std::string text = "1..5.";
    ReplaceCharacter(text, '.', ',');
    EXPECT_EQ(text, "1,,5,");

    // The program runs in the C locale: the point stays.
    std::string number = "3.25";
    ApplyLocaleDecimalSeparator(number);
    EXPECT_EQ(number, "3.25");
}

TEST(StringHelpers, AssignFormattedTakesTheTextAsAFormatWithoutArguments)
{
    std::string target = "old";
    // The addresses are compared to show that the function returns the target itself and not a
    // copy.
    EXPECT_EQ(&AssignFormatted(target, "100%% sure"), &target);
    EXPECT_EQ(target, "100% sure");
    // Conversions find no argument and read nothing.
    EXPECT_EQ(AssignFormatted(target, "a%sb%dc%n"), "abc%n");
    // Without an argument the width has no effect either, so no padding appears.
    EXPECT_EQ(AssignFormatted(target, "%99999999999999d|"), "|");
    EXPECT_EQ(AssignFormatted(target, std::string(2000, 'z')).size(), 1023u);
}

TEST(sOSVersion, AlwaysTheNtFamily)
{
    const sOSVersion v;
    EXPECT_EQ(v.Platform, 1);
    EXPECT_NE(v.Major, 4) << "never the NT version without a directory";
    EXPECT_GT(v.Build, 0);
}

TEST(StringHelpers, CaseMappingTouchesOnlyAsciiLetters)
{
    // Every byte value: only A..Z and a..z change, UTF-8 bytes and the
    // characters next to the letters ('@', '[', '`', '{') stay as they are.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The ranges are tested on the int b, because c is negative for bytes above 127 where char
        // is signed.
        const char lower = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        const char upper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
        EXPECT_EQ(kavrin::LowerAscii(c), lower) << b;
        EXPECT_EQ(kavrin::UpperAscii(c), upper) << b;
    }
    EXPECT_EQ(kavrin::LowerAscii("Anna.Berg@FIRMA.Test \xC3\x84rger"), "anna.berg@firma.test \xC3\x84rger");
    EXPECT_EQ(kavrin::UpperAscii("subject: \xC3\xA4h"), "SUBJECT: \xC3\xA4H");
    EXPECT_TRUE(kavrin::EqualsIgnoringAsciiCase("SeRvIcE", "service"));
    EXPECT_FALSE(kavrin::EqualsIgnoringAsciiCase("service", "services"));
    EXPECT_FALSE(kavrin::EqualsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4")); // no locale: Ä is not ä
    EXPECT_FALSE(kavrin::EqualsIgnoringAsciiCase("[", "{"));
}

TEST(StringHelpers, FoldingForMatchGivesPlainAsciiWhatItGivesAnyText)
{
    // Every ASCII character folds alone as it does inside a text that is not
    // plain ASCII (which takes the path through the code points).
    const std::string umlaut = "\xC3\x84"; // Ä
    for (int b = 0; b < 128; ++b) {
        const std::string c(1, static_cast<char>(b));
        EXPECT_EQ(kavrin::FoldForMatch(c) + "\xC3\xA4", kavrin::FoldForMatch(c + umlaut)) << b;
    }
    EXPECT_EQ(kavrin::FoldForMatch("Anna.Berg@FIRMA.Test"), "anna.berg@firma.test");
    // One ß becomes two letters, so a folded text can have more characters than the original.
    EXPECT_EQ(kavrin::FoldForMatch("GRO\xC3\x9f \xC3\x84RGER"), "gross \xC3\xA4rger");
    // 0xC4 followed by "R" is not valid UTF-8, so the byte is read as Windows-1252, where it is Ä,
    // and comes out as the two bytes of ä.
    EXPECT_EQ(kavrin::FoldForMatch("\xC4RGER"), "\xC3\xA4rger") << "Windows-1252 when not UTF-8";
    EXPECT_EQ(kavrin::FoldForMatch(""), "");
}
