// The pure parts of choosing recipients: accepted domains, the recipient
// filters with a broken pattern, repeated addresses, domain replacement and
// the duplicate test.
#include "mail/delivery/RecipientSelection.h"

#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/delivery/DeliveryConstants.h"

#include <gmock/gmock.h>
#include <stdexcept>

namespace kavrin::delivery {
namespace {

using ::testing::ElementsAre;

TEST(RecipientSelectionTest, AcceptedDomainMustBeTheWholeDomainPart)
{
    const std::vector<std::string> domains = {" Firma.TEST ", "zweig.firma.test"};
    struct Case {
        const char* address;
        const char* expected;
    } cases[] = {
        {"anna@firma.test", "anna@firma.test"},
        {"  Anna@FIRMA.test ", "anna@firma.test"},
        {"anna@zweig.firma.test", "anna@zweig.firma.test"},
        {"anna@firma.test.evil.example", ""},
        {"anna@firma.testx", ""},
        {"anna@anders.de", ""},
        {"@firma.test", ""},        // the "@" must not be first
        {"a@firma.test@firma.test", ""}, // the first "@firma.test" decides
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptedAddress(c.address, domains), c.expected) << c.address;
    EXPECT_EQ(AcceptedAddress("anna@firma.test", {}), "");
}

TEST(RecipientSelectionTest, BrokenFilterPatternIsReportedOnceAndLeftOut)
{
    Kavrin_Configuration config;
    config.Enable_Filter_Recipient_Start = true;
    config.Filter_Recipient_Start = "^prefix-";
    config.Enable_Filter_Recipient_End = true;
    config.Filter_Recipient_End = "([unclosed";
    // A filter like the real one: each enabled pattern deletes its text;
    // the unclosed one does not compile.
    int calls = 0;
    const AddressFilter filter = [&](std::string_view text, bool startOn, const std::string& start, bool endOn,
                                     const std::string& end) {
        ++calls;
        if (endOn && end == "([unclosed")
            throw std::invalid_argument("missing )");
        std::string out(text);
        if (startOn && start == "^prefix-" && out.rfind("prefix-", 0) == 0)
            out.erase(0, 7);
        return out;
    };
    std::vector<std::string> log;
    const LogFunction logger = [&](const std::string& text) { log.push_back(text); };
    EXPECT_EQ(FilterRecipient("prefix-anna@firma.test", config, logger, filter), "anna@firma.test");
    EXPECT_EQ(FilterRecipient("prefix-bob@firma.test", config, logger, filter), "bob@firma.test");
    EXPECT_THAT(log, ElementsAre(FormatResourceMessage(TextId::BadFilterPattern, "([unclosed", "missing )")));
    // Once known, the broken pattern is not tried again.
    calls = 0;
    (void)FilterRecipient("x@firma.test", config, logger, filter);
    EXPECT_EQ(calls, 1);
}

TEST(RecipientSelectionTest, RepeatedAddressesKeepTheirFirstPlace)
{
    std::vector<std::string> list = {"b@x.de", "a@x.de", "b@x.de", "c@x.de", "a@x.de", "B@x.de"};
    DropRepeatedAddresses(list);
    EXPECT_THAT(list, ElementsAre("b@x.de", "a@x.de", "c@x.de", "B@x.de"));
}

TEST(RecipientSelectionTest, DomainReplacementWorksOnTheText)
{
    std::vector<std::shared_ptr<sExchanged_Domain>> pairs = {
        std::make_shared<sExchanged_Domain>(sExchanged_Domain{"Alt.DE", "neu.de"}),
        std::make_shared<sExchanged_Domain>(sExchanged_Domain{"neu.de", "firma.test"}),
    };
    EXPECT_EQ(ReplaceDomains("Anna@ALT.de", pairs), "anna@firma.test");
    EXPECT_EQ(ReplaceDomains("anna@alt.dex", pairs), "anna@firma.testx");
    EXPECT_EQ(ReplaceDomains("anna@anders.de", pairs), "anna@anders.de");
    EXPECT_EQ(ReplaceDomains("anna@subalt.de", pairs), "anna@subalt.de");
}

TEST(RecipientSelectionTest, DuplicatesNeedTheSameIdAndAddress)
{
    SentMessageList sent;
    sent.push_back({"<id1> ", 100, "anna@firma.test"});
    sent.push_back({"NO_INFO", 100, "bob@firma.test"});
    EXPECT_TRUE(IsDuplicate(sent, "<id1> ", "anna@firma.test"));
    EXPECT_FALSE(IsDuplicate(sent, "<id1> ", "bob@firma.test"));
    EXPECT_FALSE(IsDuplicate(sent, "<id2> ", "anna@firma.test"));
    EXPECT_FALSE(IsDuplicate(sent, "NO_INFO", "bob@firma.test"));
    // Where the Message-ID ends and the address begins matters.
    EXPECT_FALSE(IsDuplicate(sent, "<id1> anna", "@firma.test"));
    EXPECT_FALSE(IsDuplicate(sent, "<id1>", " anna@firma.test"));

    EXPECT_TRUE(IsRememberedMessageId("<a@b> "));
    EXPECT_FALSE(IsRememberedMessageId("<a@> "));
    EXPECT_FALSE(IsRememberedMessageId("NO_INFO"));
    EXPECT_FALSE(IsRememberedMessageId(""));
}

} // namespace
} // namespace kavrin::delivery
