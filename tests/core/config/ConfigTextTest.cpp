// The configuration text: token codec, the writer's shape, refused and
// truncated texts.
#include "core/config/ConfigText.h"
#include "core/config/ConfigTokens.h"
#include "tests/core/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

using kavrin::test::PopulateEverything;

// Checks the text form of a configuration, from the single token up to the whole text. Tokens end
// with a semicolon, so escaping has to keep that character out of the values; BuildConfigText
// writes the version first and ParseConfigText reads the text back. A refusal must leave the
// target untouched, so the tests compare it with a copy taken beforehand.
TEST(ConfigTokens, EscapingRoundTripsEveryAwkwardString)
{
    const struct {
        const char* plain;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"a;b", "a?sb"},
        {"what?", "what?q"},
        {"?s", "?qs"},
        {"?q", "?qq"},
        {";;??", "?s?s?q?q"},
        {"?;", "?q?s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeConfigToken(c.plain), c.escaped) << c.plain;
        EXPECT_EQ(UnescapeConfigToken(c.escaped), c.plain) << c.escaped;
    }
}

TEST(ConfigTokens, TakeTokensFromTheFront)
{
    // Each take removes a token and its semicolon from the front, so the order of the calls is the
    // order of the fields. In " 42x" the blank is skipped and reading stops at the x, giving 42.
    std::string text = " 42x;a?sb;-7;tail";
    EXPECT_EQ(TakeConfigInt(text), 42);
    EXPECT_EQ(TakeConfigToken(text), "a;b");
    EXPECT_EQ(TakeConfigInt(text), -7);
    EXPECT_EQ(text, "tail");
    // A last token without a semicolon is still consumed whole, and taking from an empty text
    // yields an empty token instead of failing.
    EXPECT_FALSE(TakeConfigBool(text)); // no number: 0
    EXPECT_EQ(text, "");
    EXPECT_EQ(TakeConfigToken(text), "");
    EXPECT_EQ(ConfigTokenToInt("\n1"), 1);
    EXPECT_EQ(ConfigTokenToInt("99999999999"), 2147483647);
}

TEST(ConfigText, EmptyConfigurationWritesCountsZeroAndEndsWithLineBreak)
{
    Kavrin_Configuration c;
    c.Server = "exchange.example";
    c.Port = 25;
    const std::string text = BuildConfigText(c);
    EXPECT_EQ(text.rfind("29;exchange.example;25;;0;0;", 0), 0u) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with(";\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    Kavrin_Configuration read;
    ASSERT_TRUE(ParseConfigText(read, text));
    EXPECT_EQ(read.Server, "exchange.example");
    EXPECT_TRUE(read.Mailboxes.empty());
}

TEST(ConfigText, NewerVersionsAndBareVersionsAreRefusedUnchanged)
{
    Kavrin_Configuration c;
    PopulateEverything(c);
    const Kavrin_Configuration before = c;
    std::string newer = BuildConfigText(c);
    // The version takes up the first two characters, so this turns 29 into 30 and leaves the rest
    // well formed.
    newer.replace(0, 2, "30");
    for (const std::string& text : {newer, std::string("29;"), std::string(""), std::string("-1;x;1;")}) {
        EXPECT_FALSE(ParseConfigText(c, text)) << text.substr(0, 10);
        EXPECT_TRUE(c.SameSettings(before));
    }
}

TEST(ConfigText, EveryTruncatedTextIsRefusedAndChangesNothing)
{
    Kavrin_Configuration source;
    PopulateEverything(source);
    const std::string text = BuildConfigText(source);

    Kavrin_Configuration target;
    PopulateEverything(target, 1);
    const Kavrin_Configuration before = target;
    int cuts = 0;
    // Cut after every token and inside every token; only the whole text
    // (with or without its final line break) is complete.
    for (std::size_t length = 0; length + 1 < text.size(); ++length) {
        const std::string_view prefix(text.data(), length);
        ASSERT_FALSE(ParseConfigText(target, prefix)) << "accepted a text cut at " << length;
        ++cuts;
    }
    EXPECT_TRUE(target.SameSettings(before));
    EXPECT_GT(cuts, 1000);
    // Dropping just the final line break leaves the last token ended by its semicolon, so this
    // length is accepted and the loop above stops one short of it.
    EXPECT_TRUE(ParseConfigText(target, std::string_view(text.data(), text.size() - 1)));
    EXPECT_TRUE(ParseConfigText(target, text));
    EXPECT_EQ(BuildConfigText(target), text);
}

TEST(ConfigText, TokensAfterTheLastRowAreIgnored)
{
    Kavrin_Configuration source;
    PopulateEverything(source);
    Kavrin_Configuration read;
    ASSERT_TRUE(ParseConfigText(read, BuildConfigText(source) + "extra;7;"));
    EXPECT_EQ(BuildConfigText(read), BuildConfigText(source));
}

TEST(ConfigText, AdministratorKeepsRemotePhoneBookNamesApart)
{
    Kavrin_Configuration service;
    service.RasEntries = {"remote line", "second"};
    const std::string download = BuildConfigText(service);

    Kavrin_Configuration admin;
    admin.RasEntries = {"local"};
    std::vector<std::string> remote;
    // With the third argument the names read go to remote and the administrator's own RasEntries
    // stay. Passing remote to BuildConfigText puts them back in their place, so the text equals
    // the download.
    ASSERT_TRUE(ParseConfigText(admin, download, remote));
    EXPECT_EQ(remote, service.RasEntries);
    EXPECT_EQ(admin.RasEntries, std::vector<std::string>{"local"});
    EXPECT_EQ(BuildConfigText(admin, remote), download);
}
