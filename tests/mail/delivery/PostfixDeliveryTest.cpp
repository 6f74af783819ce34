// One real end-to-end delivery: the queue to a private postfix on loopback
// that stands in for Exchange and stores what it accepts in maildirs.
#include "tests/mail/delivery/DeliveryFixture.h"

#include "core/FormatResourceMessage.h"
#include "tests/support/Postfix.h"

#include <gmock/gmock.h>

namespace kavrin::test {
namespace {

using ::testing::HasSubstr;

class PostfixDeliveryTest : public DeliveryFixture {};

TEST_F(PostfixDeliveryTest, QueueReachesTheMailboxes)
{
    Postfix::Options options;
    options.users = {"postmaster", "anna", "bob"};
    Postfix postfix(options);
    m_config.Port = postfix.Port();

    cMessage& first = Queue("From: Hans <hans@example.org>\n"
                            "To: anna@firma.test, bob@firma.test, weg@firma.test\n"
                            "Message-ID: <ende-zu-ende@example.org>\n"
                            "Subject: Ende zu Ende\n"
                            "\n"
                            "Erste Zeile\n"
                            ".Zeile mit Punkt\n"
                            "Letzte Zeile\n");
    const std::string firstFile = first.GetFileName();
    QueueMail("grete@example.net", "jemand@anders.de", "<an-niemand@example.net>", "Irrläufer");
    Deliver();

    ASSERT_TRUE(postfix.WaitForMail("anna", 1)) << LogText() << postfix.LogText();
    ASSERT_TRUE(postfix.WaitForMail("bob", 1));
    ASSERT_TRUE(postfix.WaitForMail("postmaster", 1));
    const std::string anna = postfix.Mailbox("anna")[0];
    EXPECT_THAT(anna, HasSubstr("Subject: Ende zu Ende\n"));
    // The stored transmission form arrives as the original text: the dot
    // doubled in the file is undone by the server, nothing else is changed.
    EXPECT_THAT(anna, HasSubstr("\nErste Zeile\n.Zeile mit Punkt\nLetzte Zeile\n"));
    EXPECT_THAT(postfix.Mailbox("postmaster")[0], HasSubstr("Subject: Irrläufer"));

    EXPECT_TRUE(Logged(FormatResourceMessage(
        TextId::RecipientUnknown, "weg@firma.test", "550 5.1.1 <weg@firma.test>: Recipient address rejected: User unknown in virtual "
                               "mailbox table")))
        << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_FALSE(Exists(firstFile));
    // anna, bob and the unknown weg for the first mail, the postmaster for the second.
    EXPECT_EQ(m_state.m_sentList.size(), 4u);
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFinished)));
}

} // namespace
} // namespace kavrin::test
