// The text rules of the mailbox sessions: first-line fix-up, UID keys and
// the leave-on-server decisions, and the IMAP syntax the session reads and
// writes.
#include "core/config/SettingValues.h"
#include "mail/fetch/ImapSyntax.h"
#include "mail/fetch/ReceivedPrefix.h"
#include "mail/fetch/SplitFetchAnswers.h"
#include "mail/fetch/UidKey.h"

#include <gtest/gtest.h>

namespace {

using namespace kavrin;

TEST(ReceivedPrefix, OnlyLinesThatAreNoHeaderFieldGetIt)
{
    struct Case {
        const char* line;
        bool prefixed;
    };
    const Case cases[] = {
        {"Subject: hello\r\n", false},
        {"X-Spam-Score: 3.1\r\n", false},
        {"Return-Path: <a@b.example>\r\n", false},
        {"From a@b.example Mon Jan  1 10:00:00 2024\r\n", true}, // mailbox-file form
        {"no colon at all\r\n", true},
        {"\r\n", true},
        {".\r\n", true},
        {"a;b: x\r\n", true},
        {"a.b: x\r\n", true},
        {"a,b: x\r\n", true},
        {"Subject : x\r\n", true}, // a blank before the colon
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsReceivedPrefix(c.line), c.prefixed) << c.line;
        EXPECT_EQ(FixFirstLine(c.line), (c.prefixed ? std::string("Received: ") : std::string()) + c.line);
    }
}

TEST(UidKey, KeysKeepTheProtocolsBytes)
{
    EXPECT_EQ(MakeUidKey("pop.example", "joe", Pop3UniqueId("3 abc\r\n")), "pop.example!joe! abc\r\n");
    EXPECT_EQ(Pop3UniqueId("17\r\n"), "");
    EXPECT_EQ(Pop3UniqueId("1 a b\r\n"), " a b\r\n");
    EXPECT_EQ(MakeUidKey("imap.example", "Joe", "4711"), "imap.example!Joe!4711");
    // A switched-off account still owns the keys it stored while it was on.
    EXPECT_EQ(UidKeyPrefix("!pop.example", "joe"), "pop.example!joe!");
    EXPECT_EQ(UidKeyPrefix("pop.example", "joe"), "pop.example!joe!");
}

TEST(UidKey, LeadingNumbersReadLikeAtoi)
{
    EXPECT_EQ(LeadingNumber("12 345\r\n"), 12);
    EXPECT_EQ(LeadingNumber("  7"), 7);
    EXPECT_EQ(LeadingNumber("x1"), 0);
    EXPECT_EQ(LeadingNumber("-3"), -3);
    EXPECT_EQ(LeadingNumber("99999999999999"), INT32_MAX);
}

TEST(UidKey, LeaveOnServerDecisions)
{
    const int64_t now = 1'700'000'000;
    const int64_t h71 = now - 71 * 3600, h72 = now - 72 * 3600;
    struct Case {
        int mode;
        int days;
        int64_t when;
        LeaveOnServer want;
    };
    // Both protocols: a known message is never fetched again; deleting, it
    // is deleted (its earlier deletion failed, or never came).
    const Case cases[] = {
        {kLeaveMailDelete, 3, h71, {true, true, true}},
        {kLeaveMailKeep, 3, h72, {true, false, false}},
        {kLeaveMailKeepDays, 3, h71, {true, false, false}},
        {kLeaveMailKeepDays, 3, h72, {true, true, true}},
        {kLeaveMailKeepDays, 0, now, {true, true, true}},
    };
    for (const auto& c : cases) {
        const LeaveOnServer got = KnownMessage(c.mode, c.days, c.when, now);
        EXPECT_EQ(got.alreadyDownloaded, c.want.alreadyDownloaded) << c.mode << " " << now - c.when;
        EXPECT_EQ(got.deleteFromServer, c.want.deleteFromServer) << c.mode << " " << now - c.when;
        EXPECT_EQ(got.deleteRequested, c.want.deleteRequested) << c.mode << " " << now - c.when;
    }
    EXPECT_EQ(WholeDaysSince(now - 86399, now), 0);
    EXPECT_EQ(WholeDaysSince(now + 86400, now), -1); // a download time in the future
}

TEST(ImapSyntax, LoginArgumentsAreQuotedUnlessPlainAtoms)
{
    EXPECT_EQ(ImapAstring("joe"), "joe");
    EXPECT_EQ(ImapAstring("joe@example.com"), "joe@example.com");
    EXPECT_EQ(ImapAstring("two words"), "\"two words\"");
    EXPECT_EQ(ImapAstring(""), "\"\"");
    EXPECT_EQ(ImapAstring("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(ImapAstring("p(x)"), "\"p(x)\"");
    EXPECT_EQ(ImapAstring("100%"), "\"100%\"");
    EXPECT_EQ(ImapAstring("{5}"), "\"{5}\"");
}

TEST(ImapSyntax, ReplyLines)
{
    EXPECT_TRUE(IsTaggedOk("1cc OK Logged in\r\n"));
    EXPECT_TRUE(IsTaggedOk("1cc OK\r\n"));
    EXPECT_TRUE(IsTaggedOk("1cc  OK done\r\n"));
    EXPECT_FALSE(IsTaggedOk("1cc ok done\r\n"));
    EXPECT_FALSE(IsTaggedOk("1cc NO [AUTHENTICATIONFAILED] failed\r\n"));
    EXPECT_FALSE(IsTaggedOk("1cc\r\n"));
    EXPECT_TRUE(IsUntagged("* 3 EXISTS\r\n"));
    EXPECT_FALSE(IsUntagged("3cc OK\r\n"));

    EXPECT_EQ(SearchResults("* SEARCH 1 2 3\r\n"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(SearchResults("* search 7\r\n"), (std::vector<int>{7}));
    EXPECT_TRUE(SearchResults("* SEARCH\r\n").empty());
    EXPECT_TRUE(SearchResults("* 5 EXISTS\r\n").empty());
    EXPECT_TRUE(SearchResults("* 1 RECENT\r\n").empty());
    EXPECT_TRUE(SearchResults("* OK [ALERT] hello 4 5\r\n").empty());
    EXPECT_EQ(SearchResults("* SEARCH 4 x 0 5\r\n"), (std::vector<int>{4, 5}));

    // A SEARCH line in pieces: a number cut between two pieces counts once,
    // a cut at a blank splits nothing; the next line starts afresh.
    const std::vector<std::pair<std::vector<std::string>, std::vector<int>>> pieced = {
        {{"* SEARCH 1 2 3", "4 5", "6\r\n"}, {1, 2, 34, 56}},
        {{"* SEARCH 1 ", "2 ", "3\r\n"}, {1, 2, 3}},
        {{"* SEARCH 10", "00000 7\r\n", "* SEARCH 8\r\n"}, {1000000, 7, 8}},
        {{"* 3 EXISTS and", " 4 5\r\n", "* SEARCH 9\r\n"}, {9}},
    };
    for (const auto& [pieces, expected] : pieced) {
        SearchLineNumbers parser;
        std::vector<int> numbers;
        for (const std::string& piece : pieces)
            parser.Feed(piece, piece.back() == '\n', numbers);
        EXPECT_EQ(numbers, expected) << pieces.front();
    }

    EXPECT_TRUE(IsFetchResponseFor("* 12 FETCH (UID 5 RFC822.SIZE 9)\r\n", 12));
    EXPECT_TRUE(IsFetchResponseFor("* 12 fetch (FLAGS ())\r\n", 12));
    EXPECT_FALSE(IsFetchResponseFor("* 13 FETCH (UID 5)\r\n", 12));
    EXPECT_FALSE(IsFetchResponseFor("* 12 EXPUNGE\r\n", 12));

    const auto f = ParseUidAndSize("* 1 FETCH (UID AbC7 RFC822.SIZE 2048)\r\n");
    ASSERT_TRUE(f.uid);
    EXPECT_EQ(*f.uid, "AbC7");
    EXPECT_EQ(f.size, 2048);
    const auto g = ParseUidAndSize("* 1 FETCH (rfc822.size 10 uid 3)\r\n");
    EXPECT_EQ(g.uid.value_or("-"), "3");
    EXPECT_EQ(g.size, 10);
    EXPECT_FALSE(ParseUidAndSize("* 1 FETCH (RFC822.SIZE 10)\r\n").uid);

    EXPECT_EQ(LiteralSize("* 1 FETCH (BODY[] {1234}\r\n").value_or(-1), 1234);
    EXPECT_EQ(LiteralSize("* 1 FETCH (BODY[] {0}\r\n").value_or(-1), 0);
    EXPECT_FALSE(LiteralSize("* 1 FETCH (BODY[] NIL)\r\n"));
    EXPECT_FALSE(LiteralSize("* 1 FETCH (BODY[] {12\r\n"));
    EXPECT_EQ(LiteralSize("* 1 FETCH (UID 4 BODY[] {007}\r\n").value_or(-1), 7);
    EXPECT_EQ(LiteralSize("* 1 FETCH (BODY[] {2147483647}\r\n").value_or(-1), 2147483647);
    // Only a plain decimal number frames a message.
    for (const char* line : {"* 1 FETCH (BODY[] {-5}\r\n", "* 1 FETCH (BODY[] {}\r\n", "* 1 FETCH (BODY[] {+5}\r\n",
                             "* 1 FETCH (BODY[] { 5}\r\n", "* 1 FETCH (BODY[] {5a}\r\n", "* 1 FETCH (BODY[] {5+}\r\n",
                             "* 1 FETCH (BODY[] {2147483648}\r\n", "* 1 FETCH (BODY[] {99999999999999999999}\r\n",
                             "* 1 FETCH (BODY[] {5} x\r\n"})
        EXPECT_FALSE(LiteralSize(line)) << line;

    EXPECT_TRUE(ClosesFetchResponse(")\r\n"));
    EXPECT_TRUE(ClosesFetchResponse(" UID 7 FLAGS (\\Seen))\r\n"));
    EXPECT_FALSE(ClosesFetchResponse("\r\n"));
    EXPECT_FALSE(ClosesFetchResponse("the rest of a message line\r\n"));
    EXPECT_FALSE(ClosesFetchResponse(" BODY[1] {5}\r\n"));
}

// Halves of FETCH answers in any order, among whole answers and lines that
// name neither item: a message is handed out once, when the second of its
// halves arrives, and nothing of it is kept after that. (The messages'
// places among those asked for are their numbers here.)
TEST(SplitFetchAnswers, AMessageIsWholeAtItsSecondHalfAndThenForgotten)
{
    SplitFetchAnswers halves(10010);
    const std::size_t empty = halves.Bytes();
    const auto add = [&halves](int number, const char* line) {
        return halves.Add(static_cast<std::size_t>(number), ParseUidAndSize(line));
    };

    EXPECT_FALSE(add(1, "* 1 FETCH (UID 101)\r\n"));
    EXPECT_FALSE(add(2, "* 2 FETCH (RFC822.SIZE 20)\r\n"));
    EXPECT_FALSE(add(2, "* 2 FETCH (FLAGS (\\Seen))\r\n"));
    EXPECT_FALSE(add(3, "* 3 FETCH (FLAGS (\\Seen))\r\n")); // names nothing kept
    EXPECT_FALSE(add(1, "* 1 FETCH (UID 999)\r\n"));           // the first UID counts
    EXPECT_EQ(halves.Open(), 2u);
    EXPECT_GT(halves.Bytes(), empty);

    const auto one = add(1, "* 1 FETCH (RFC822.SIZE 10)\r\n");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one->uid, "101");
    EXPECT_EQ(one->size, 10);
    // A whole answer after a half one counts alone, and ends the half.
    const auto two = add(2, "* 2 FETCH (UID 102 RFC822.SIZE 22)\r\n");
    ASSERT_TRUE(two);
    EXPECT_EQ(*two->uid, "102");
    EXPECT_EQ(two->size, 22);
    const auto four = add(4, "* 4 FETCH (UID 104 RFC822.SIZE 40)\r\n");
    ASSERT_TRUE(four);
    EXPECT_EQ(halves.Open(), 0u);

    // Many halves at once cost memory while they wait, a few bytes beside
    // each UID (a million of them fit the bound on a listing), and give
    // back all but their places.
    for (int n = 10; n < 10010; ++n)
        EXPECT_FALSE(add(n, "* n FETCH (UID 123456789)\r\n"));
    EXPECT_EQ(halves.Open(), 10000u);
    EXPECT_GT(halves.Bytes(), 10000u * 9);
    EXPECT_LT(halves.Bytes(), 10000u * 40);
    for (int n = 10; n < 10010; ++n) {
        const auto whole = add(n, "* n FETCH (RFC822.SIZE 1)\r\n");
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole->uid, "123456789");
    }
    EXPECT_EQ(halves.Open(), 0u);
    EXPECT_LE(halves.Bytes(), 10010u * 8 + 4096);

    // A place beyond those asked for names no message of the command.
    EXPECT_FALSE(halves.Add(10010, ParseUidAndSize("* 10010 FETCH (UID 5)\r\n")));
    EXPECT_EQ(halves.Open(), 0u);
}

} // namespace
