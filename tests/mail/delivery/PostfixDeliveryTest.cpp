// One real end-to-end delivery: the queue to a private postfix on loopback
// that stands in for Exchange and stores what it accepts in maildirs.
#include "tests/mail/delivery/DeliveryFixture.h"

#include "core/FormatResourceMessage.h"
#include "tests/support/Postfix.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace kavrin::test {
namespace {

using ::testing::Contains;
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

TEST_F(PostfixDeliveryTest, AClientRefusedForACycleThenARecipientLimitStillReachesEveryone)
{
    Postfix::Options options;
    options.users = {"postmaster", "anna", "bob", "carl", "dora"};
    const std::vector<std::string> four = {"anna", "bob", "carl", "dora"};
    const std::string to = "anna@firma.test, bob@firma.test, carl@firma.test, dora@firma.test";

    // A server that refuses the client (postfix answers that at RCPT): the
    // mail waits as it is, for nobody's account.
    {
        Postfix::Options refusing = options;
        refusing.refuseClients = true;
        Postfix postfix(refusing);
        m_config.Port = postfix.Port();
        QueueMail("hans@example.org", to, "<viele@example.org>", "An alle");
        Deliver();
        EXPECT_EQ(m_state.m_queue.size(), 1u) << LogText() << postfix.LogText();
        EXPECT_TRUE(m_state.m_sentList.empty());
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted))) << LogText();
        const auto refused = std::find_if(m_log.lines.begin(), m_log.lines.end(), [](const std::string& line) {
            return line.find("Client host rejected: Access denied") != std::string::npos;
        });
        EXPECT_NE(refused, m_log.lines.end()) << LogText();
    }

    // Mended, with a limit of two recipients a transaction: each of the four
    // gets the mail once, the postmaster not at all.
    options.recipientLimit = 2;
    Postfix postfix(options);
    m_config.Port = postfix.Port();
    Deliver();
    for (const auto& user : four)
        ASSERT_TRUE(postfix.WaitForMail(user, 1)) << user << "\n" << LogText() << postfix.LogText();
    EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::RecipientOverLimit, "carl@firma.test",
                                             "452 4.5.3 Error: too many recipients")))
        << LogText();
    EXPECT_EQ(m_state.m_sentList.size(), 4u);
    // Another mail behind it went through the same server: by then all of
    // the first one's copies were stored, none twice, none for the postmaster.
    QueueMail("grete@example.net", "anna@firma.test", "<danach@example.net>", "Danach");
    Deliver();
    ASSERT_TRUE(postfix.WaitForMail("anna", 2));
    for (const auto& user : four)
        EXPECT_THAT(postfix.Mailbox(user), Contains(HasSubstr("Subject: An alle"))) << user;
    EXPECT_EQ(postfix.Mailbox("bob").size(), 1u);
    EXPECT_EQ(postfix.Mailbox("carl").size(), 1u);
    EXPECT_EQ(postfix.Mailbox("dora").size(), 1u);
    EXPECT_TRUE(postfix.Mailbox("postmaster").empty());
}

} // namespace
} // namespace kavrin::test
