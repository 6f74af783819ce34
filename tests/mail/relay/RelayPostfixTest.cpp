// The relay client against postfix as the provider's relay server, which
// takes mail only from a client that authenticated, through a private
// dovecot's user database: AUTH PLAIN with long credentials, a wrong
// password, and a client that does not authenticate.
#include "core/FormatResourceMessage.h"
#include "mail/relay/OutgoingRelay.h"
#include "tests/mail/MailProcessorFixture.h"
#include "tests/mail/relay/OutgoingMail.h"
#include "tests/support/Dovecot.h"
#include "tests/support/Postfix.h"

#include <gmock/gmock.h>

namespace kavrin::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs one queued message through three sending passes against a single postfix and dovecot pair
// shared by the suite, changing only the login settings in between. The message has to survive the
// first two refusals, because the later passes send that same queue entry. Each pass is judged by
// the last log line, the attempt counter or the queue, and the final one also by the mailbox on
// the server.
const std::string kUser = "relay-konto";
// 20 characters plus 200 make 220. With the 11-character user name and two NUL separators, AUTH
// PLAIN encodes 233 bytes into 312 base64 characters.
const std::string kPassword = "ein langes Kennwort " + std::string(200, 'k');

class RelayPostfixTest : public MailProcessorFixture {
protected:
    static void SetUpTestSuite()
    {
        Dovecot::Options auth;
        auth.smtpAuth = true;
        m_dovecot = std::make_unique<Dovecot>(auth);
        m_dovecot->AddUser(kUser, kPassword);
        Postfix::Options relay;
        relay.domain = "example.org";
        relay.users = {"kunde"};
        // Dovecot has to exist before postfix, whose options take the path of its authentication
        // socket.
        relay.dovecotSaslSocket = m_dovecot->SmtpAuthSocket().string();
        m_postfix = std::make_unique<Postfix>(relay);
    }
    static void TearDownTestSuite()
    {
        // Reverse order of the set-up, so postfix never outlives the socket it authenticates
        // through.
        m_postfix.reset();
        m_dovecot.reset();
    }

    RelayPostfixTest()
    {
        m_config.Out_SMTP_enable = true;
        m_config.Out_SMTP_Server = "127.0.0.1";
        // The port can be read here because SetUpTestSuite runs before the first fixture is
        // constructed.
        m_config.Out_SMTP_Port = m_postfix->Port();
        m_config.Out_SMTP_needs_Auth = true;
        m_config.Out_SMTP_Username = kUser;
        m_config.Out_SMTP_Password = kPassword;
        m_config.External_source_IP = "Default";
        m_config.Postmaster = "postmaster@firma.test";
        m_config.Timeout = 30;
    }

    // The returned reference is valid only while the message stays in the queue, so it must not be
    // used after a successful delivery.
    cMessage& Outgoing(const std::string& subject)
    {
        m_state.m_queue.push_back(MakeOutgoing("chef@firma.test", {"kunde@example.org"},
                                              "From: chef@firma.test\r\nTo: kunde@example.org\r\nSubject: " +
                                                  subject + "\r\n\r\nGuten Tag.\r\n..Zeile mit Punkt\r\n"));
        return *m_state.m_queue.back();
    }

    static std::unique_ptr<Dovecot> m_dovecot;
    static std::unique_ptr<Postfix> m_postfix;
};

std::unique_ptr<Dovecot> RelayPostfixTest::m_dovecot;
std::unique_ptr<Postfix> RelayPostfixTest::m_postfix;

TEST_F(RelayPostfixTest, AnAuthenticatedClientRelaysAndOtherwiseNothingGoesOut)
{
    // A wrong password: refused at AUTH, nothing counted.
    m_config.Out_SMTP_Password = "falsch";
    cMessage& message = Outgoing("Angebot");
    m_app.SendOutgoingMail();
    ASSERT_FALSE(m_log.lines.empty());
    // The last character of the formatted text is cut off and the rest compared as a prefix, which
    // leaves the server's wording after 535 open.
    const std::string refused = FormatResourceMessage(TextId::SmtpAuthRejected, "535 ");
    EXPECT_THAT(m_log.lines.back(),
                StartsWith(FormatResourceMessage(TextId::ExchangeTransferFailed) + refused.substr(0, refused.size() - 1)))
        << LogText();
    EXPECT_EQ(message.m_nAttempts, 0);

    // No authentication: postfix refuses the recipient, which counts.
    m_config.Out_SMTP_needs_Auth = false;
    m_app.SendOutgoingMail();
    EXPECT_THAT(m_log.lines.back(), HasSubstr(FormatResourceMessage(TextId::ExchangeRecipientRejected, "554")))
        << LogText();
    // One attempt after two passes: the refused login added none.
    EXPECT_EQ(message.m_nAttempts, 1);

    // The right credentials: delivered, and gone from the queue.
    m_config.Out_SMTP_needs_Auth = true;
    m_config.Out_SMTP_Password = kPassword;
    m_app.SendOutgoingMail();
    EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
    // Postfix may accept a message before it reaches the mailbox, hence the wait; the assertion
    // also guards front() against an empty mailbox.
    ASSERT_TRUE(m_postfix->WaitForMail("kunde", 1)) << m_postfix->LogText();
    const std::string delivered = m_postfix->Mailbox("kunde").front();
    EXPECT_THAT(delivered, HasSubstr("Subject: Angebot"));
    EXPECT_THAT(delivered, HasSubstr("\n.Zeile mit Punkt")) << "the transparency dot is taken off by the server";
    EXPECT_TRUE(MessageFilesOnDisk().empty());
}

} // namespace
} // namespace kavrin::test
