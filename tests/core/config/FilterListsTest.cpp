// White and black word lists.
#include "core/ccException.h"
#include "core/config/FilterLists.h"
#include "tests/core/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

using kavrin::test::FakeMessage;

namespace {

FakeMessage BulkOffer()
{
    FakeMessage m;
    m.from = "alice@example.org";
    m.recipients = "bob@example.net ";
    m.subject = "special offers inside";
    m.attachments = "invoice.pdf ";
    m.body = "cheap pills";
    m.header = "x-mailer: bulkmailer";
    return m;
}

} // namespace

TEST(FilterLists, EachListTestsItsFieldAndNamesTheHit)
{
    const struct {
        std::vector<std::string> FilterLists::*list;
        const char* entry;
        const char* reason;
    } cases[] = {
        {&FilterLists::Sender, "ALICE", "Absender enthält 'alice'"},
        {&FilterLists::Recipient, "bob@", "'Empfänger' enthält 'bob@'"},
        {&FilterLists::Subject, "OFFER", "Betreff enthält 'offer'"},
        {&FilterLists::Text, "Pills", "Mailtext enthält 'pills'"},
        {&FilterLists::Attachementname, ".pdf", "Ein Name einer Dateianlage enthält '.pdf'"},
        {&FilterLists::Header, "BulkMailer", "Mail Header enthält 'bulkmailer'"},
    };
    for (const auto& c : cases) {
        FilterLists lists;
        (lists.*c.list).push_back("no such word");
        (lists.*c.list).push_back(c.entry);
        FakeMessage m = BulkOffer();
        std::string reason = "untouched";
        EXPECT_TRUE(lists.Match(m, reason)) << c.entry;
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(FilterLists, NoMatchLeavesReasonAndEmptyEntriesNeverMatch)
{
    FilterLists lists;
    for (const auto& info : FilterLists::Lists())
        (lists.*info.list) = {"", "zzz-absent"};
    FakeMessage m = BulkOffer();
    std::string reason = "untouched";
    EXPECT_FALSE(lists.Match(m, reason));
    EXPECT_EQ(reason, "untouched");
}

TEST(FilterLists, ListOrderDecidesTheReason)
{
    FilterLists lists;
    lists.Header = {"bulkmailer"};
    lists.Sender = {"alice"};
    FakeMessage m = BulkOffer();
    std::string reason;
    ASSERT_TRUE(lists.Match(m, reason));
    EXPECT_EQ(reason, "Absender enthält 'alice'");
}

// The header is searched a field at a time, but the list's order still
// decides which entry is named.
TEST(FilterLists, TheEarliestEntryOfAListIsNamedWhicheverFieldHoldsIt)
{
    FilterLists lists;
    lists.Header = {"zzz-absent", "beta", "alpha"};
    FakeMessage m = BulkOffer();
    m.header = "x-a: alpha\nx-b: beta\nx-c: alpha";
    std::string reason;
    ASSERT_TRUE(lists.Match(m, reason));
    EXPECT_EQ(reason, "Mail Header enthält 'beta'");
}

TEST(FilterLists, BodyIsSearchedOnlyBelow50000Bytes)
{
    FilterLists lists;
    lists.Text = {"pills"};
    std::string reason;
    FakeMessage m = BulkOffer();
    m.size = 50000;
    EXPECT_FALSE(lists.Match(m, reason));
    m.size = 49999;
    EXPECT_TRUE(lists.Match(m, reason));
    m.failSize = true;
    EXPECT_THROW((void)lists.Match(m, reason), ccException);
}

// A word-list entry matches the subject as a reader sees it: whatever its
// spelling in the list (any case, UTF-8 or a Latin-1 list), and whatever the
// subject's form on the wire (8-bit UTF-8 or Latin-1, encoded words of the
// Q and B forms in the usual charsets, split over several words).
TEST(FilterLists, SubjectEntriesMatchOverUnicodeCaseAndEncodedWords)
{
    const std::vector<std::string> spellings = {"Überraschung", "ÜBERRASCHUNG", "überraschung", "\xDC" "berraschung",
                                                "üBerRaschUNG"};
    const char* const subjects[] = {
        "Eine Überraschung für Sie",
        "Eine \xDC" "berraschung f\xFCr Sie",
        "=?ISO-8859-1?Q?Eine_=DCberraschung?=",
        "=?utf-8?B?RWluZSDDnEJFUlJBU0NIVU5H?=",
        "=?iso-8859-15?q?=dcberraschung?= inside",
        "Re: =?Windows-1252?Q?=DCberraschung_=80?=",
        "=?UTF-8?Q?Eine_=C3=9C?= =?UTF-8?Q?berraschung?=",
        "eine überraschung",
    };
    for (const std::string& entry : spellings) {
        for (const char* subject : subjects) {
            FilterLists lists;
            lists.Subject.push_back(entry);
            FakeMessage m = BulkOffer();
            m.subject = subject;
            std::string reason;
            EXPECT_TRUE(lists.Match(m, reason)) << "entry " << entry << ", subject " << subject;
            EXPECT_EQ(reason, "Betreff enthält 'überraschung'");
        }
    }

    // Other scripts fold too; what is no reading of the word does not match.
    const struct {
        const char* entry;
        const char* subject;
        bool hit;
    } others[] = {
        {"СКИДКА", "=?UTF-8?B?R3Jvw59lINGB0LrQuNC00LrQsA==?=", true},
        {"GROSSE", "=?UTF-8?B?R3Jvw59lINGB0LrQuNC00LrQsA==?=", true},
        {"ΠΡΟΣΦΟΡΆ", "νέα προσφορά", true},
        {"ŁÓDŹ", "z łódź", true},
        {"überraschung", "=?KOI8-R?Q?=DCberraschung?=", false}, // a charset not known here stays encoded
        {"überraschung", "=?UTF-8?B?broken!?=", false},
        {"überraschung", "Ueberraschung", false},
    };
    for (const auto& c : others) {
        FilterLists lists;
        lists.Subject.push_back(c.entry);
        FakeMessage m = BulkOffer();
        m.subject = c.subject;
        std::string reason;
        EXPECT_EQ(lists.Match(m, reason), c.hit) << c.entry << " in " << c.subject;
    }
}
