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

const std::string kUser = "relay-konto";
const std::string kPassword = "ein langes Kennwort " + std::string(200, 'k');

class RelayPostfixTest : public MailProcessorFixture {
protected:
    static void SetUpTestSuite()
    {
        Dovecot::Options auth;
        auth.smtpAuth = true;
        dovecot_ = std::make_unique<Dovecot>(auth);
        dovecot_->AddUser(kUser, kPassword);
        Postfix::Options relay;
        relay.domain = "example.org";
        relay.users = {"kunde"};
        relay.dovecotSaslSocket = dovecot_->SmtpAuthSocket().string();
        postfix_ = std::make_unique<Postfix>(relay);
    }
    static void TearDownTestSuite()
    {
        postfix_.reset();
        dovecot_.reset();
    }

    RelayPostfixTest()
    {
        config_.Out_SMTP_enable = true;
        config_.Out_SMTP_Server = "127.0.0.1";
        config_.Out_SMTP_Port = postfix_->Port();
        config_.Out_SMTP_needs_Auth = true;
        config_.Out_SMTP_Username = kUser;
        config_.Out_SMTP_Password = kPassword;
        config_.External_source_IP = "Default";
        config_.Postmaster = "postmaster@firma.test";
        config_.Timeout = 30;
    }

    cMessage& Outgoing(const std::string& subject)
    {
        state_.m_queue.push_back(MakeOutgoing("chef@firma.test", {"kunde@example.org"},
                                              "From: chef@firma.test\r\nTo: kunde@example.org\r\nSubject: " +
                                                  subject + "\r\n\r\nGuten Tag.\r\n..Zeile mit Punkt\r\n"));
        return *state_.m_queue.back();
    }

    static std::unique_ptr<Dovecot> dovecot_;
    static std::unique_ptr<Postfix> postfix_;
};

std::unique_ptr<Dovecot> RelayPostfixTest::dovecot_;
std::unique_ptr<Postfix> RelayPostfixTest::postfix_;

TEST_F(RelayPostfixTest, AnAuthenticatedClientRelaysAndOtherwiseNothingGoesOut)
{
    // A wrong password: refused at AUTH, nothing counted.
    config_.Out_SMTP_Password = "falsch";
    cMessage& message = Outgoing("Angebot");
    app_.SendOutgoingMail();
    ASSERT_FALSE(log_.lines.empty());
    const std::string refused = FormatResourceMessage(TextId::SmtpAuthRejected, "535 ");
    EXPECT_THAT(log_.lines.back(),
                StartsWith(FormatResourceMessage(TextId::ExchangeTransferFailed) + refused.substr(0, refused.size() - 1)))
        << LogText();
    EXPECT_EQ(message.m_nAttempts, 0);

    // No authentication: postfix refuses the recipient, which counts.
    config_.Out_SMTP_needs_Auth = false;
    app_.SendOutgoingMail();
    EXPECT_THAT(log_.lines.back(), HasSubstr(FormatResourceMessage(TextId::ExchangeRecipientRejected, "554")))
        << LogText();
    EXPECT_EQ(message.m_nAttempts, 1);

    // The right credentials: delivered, and gone from the queue.
    config_.Out_SMTP_needs_Auth = true;
    config_.Out_SMTP_Password = kPassword;
    app_.SendOutgoingMail();
    EXPECT_TRUE(state_.m_queue.empty()) << LogText();
    ASSERT_TRUE(postfix_->WaitForMail("kunde", 1)) << postfix_->LogText();
    const std::string delivered = postfix_->Mailbox("kunde").front();
    EXPECT_THAT(delivered, HasSubstr("Subject: Angebot"));
    EXPECT_THAT(delivered, HasSubstr("\n.Zeile mit Punkt")) << "the transparency dot is taken off by the server";
    EXPECT_TRUE(MessageFilesOnDisk().empty());
}

} // namespace
} // namespace kavrin::test
