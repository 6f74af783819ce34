// The spam pass inside a whole mail cycle: a private dovecot holds the
// mailbox, a scripted SMTP server plays Exchange and a private dnsmasq the
// blacklist zone, all in a private network namespace. Spam goes to the spam
// operator with its "[SPAM] " subject and verdict line (mode 0) or is
// deleted (mode 2); clean mail reaches its addressee as it came.
#include "core/FormatResourceMessage.h"
#include "core/config/ConfigRecords.h"
#include "core/config/SettingValues.h"
#include "tests/mail/delivery/DeliveryFixture.h"
#include "tests/mail/spam/SpamFixture.h"
#include "tests/support/Dnsmasq.h"
#include "tests/support/Dovecot.h"
#include "tests/support/PrivateNetwork.h"

#include <gtest/gtest.h>

namespace kavrin::test {
namespace {

std::string Mail(const std::string& address, const std::string& subjectField)
{
    return "Received: from relay.example.org (relay.example.org [" + address +
           "]) by mx.provider.example\nFrom: sender@example.org\nTo: kollege@firma.test\n" + subjectField +
           "\nMessage-ID: <" + address + "@example.org>\n\nDer Text.\n";
}

using SpamCycleTest = DeliveryFixture;

TEST_F(SpamCycleTest, SpamIsRedirectedOrDeletedAndCleanMailDeliveredAsItCame)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    Dnsmasq dns;
    dns.Local("bl.test").A("7.100.51.198.bl.test", "127.0.0.2").A("8.100.51.198.bl.test", "127.0.0.2");
    PreparePrivateNetwork(dns.ResolvConf());
    dns.Start();
    Dovecot dovecot;
    dovecot.AddUser("spam", "secret");
    ScriptedSmtpServer& exchange = m_smtp;
    auto mailbox = std::make_shared<POP3_IMAP_Properties>();
    mailbox->Server = Dovecot::kHost;
    mailbox->Port = static_cast<int>(dovecot.Pop3Port());
    mailbox->Username = "spam";
    mailbox->Password = "secret";
    mailbox->Timeout = 10;
    mailbox->Leave_Mail_on_Host = kLeaveMailDelete;
    m_config.Mailboxes.push_back(mailbox);
    SetZones(m_config, {"bl.test"});
    m_config.Enable_Antispam = true;
    m_config.Antispam_Mode = kSpamToOperator;
    m_config.Spam_Operator = "spam@firma.test";

    const std::string clean = Mail("203.0.113.9", "Subject: Termin am Montag");
    dovecot.AddMessage("spam", Mail("198.51.100.7", "Subject: Ihr =?ISO-8859-1?Q?Gewinn?=\n\tWARTET"));
    dovecot.AddMessage("spam", clean);
    m_app.RunMailCycle(CycleKind::WithFetch);

    const auto delivered = exchange.Delivered();
    ASSERT_EQ(delivered.size(), 2u) << LogText();
    const auto& spam = delivered[0].accepted == std::vector<std::string>{"spam@firma.test"} ? delivered[0] : delivered[1];
    const auto& other = &spam == &delivered[0] ? delivered[1] : delivered[0];
    EXPECT_EQ(spam.accepted, std::vector<std::string>{"spam@firma.test"});
    EXPECT_NE(spam.data.find("\r\nSubject: [SPAM] Ihr =?ISO-8859-1?Q?Gewinn?=\r\n\tWARTET\r\n"), std::string::npos)
        << spam.data;
    EXPECT_NE(spam.data.find("\r\nX-KAVRIN-SPAMCHECK: IP 198.51.100.7 blacklisted on bl.test\r\n"), std::string::npos);
    EXPECT_EQ(other.accepted, std::vector<std::string>{"kollege@firma.test"});
    EXPECT_EQ(other.data.find("X-KAVRIN-SPAMCHECK"), std::string::npos);
    EXPECT_NE(other.data.find("\r\nSubject: Termin am Montag\r\n"), std::string::npos);

    // Mode 2: the spam is gone, from the server and from the program folder.
    m_config.Antispam_Mode = 2;
    dovecot.AddMessage("spam", Mail("198.51.100.8", "Subject: Noch ein Gewinn"));
    m_app.RunMailCycle(CycleKind::WithFetch);
    EXPECT_EQ(exchange.Delivered().size(), 2u);
    EXPECT_EQ(dovecot.MessageCount("spam"), 0u);
    EXPECT_TRUE(MessageFilesOnDisk().empty());
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::IsSpam)));
    EXPECT_TRUE(exchange.Failures().empty());
}

} // namespace
} // namespace kavrin::test
