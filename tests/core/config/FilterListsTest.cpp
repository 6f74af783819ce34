// White and black word lists.
#include "core/ccException.h"
#include "core/config/FilterLists.h"
#include "tests/core/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

using kavrin::test::FakeMessage;

namespace {

FakeMessage Message()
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
        FakeMessage m = Message();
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
    FakeMessage m = Message();
    std::string reason = "untouched";
    EXPECT_FALSE(lists.Match(m, reason));
    EXPECT_EQ(reason, "untouched");
}

TEST(FilterLists, ListOrderDecidesTheReason)
{
    FilterLists lists;
    lists.Header = {"bulkmailer"};
    lists.Sender = {"alice"};
    FakeMessage m = Message();
    std::string reason;
    ASSERT_TRUE(lists.Match(m, reason));
    EXPECT_EQ(reason, "Absender enthält 'alice'");
}

TEST(FilterLists, BodyIsSearchedOnlyBelow50000Bytes)
{
    FilterLists lists;
    lists.Text = {"pills"};
    std::string reason;
    FakeMessage m = Message();
    m.size = 50000;
    EXPECT_FALSE(lists.Match(m, reason));
    m.size = 49999;
    EXPECT_TRUE(lists.Match(m, reason));
    m.failSize = true;
    EXPECT_THROW((void)lists.Match(m, reason), ccException);
}
