// The virus warning and the spam auto-reply, delivered to a scripted server
// that stands in for the sender's mail exchanger.
#include "tests/mail/delivery/DeliveryFixture.h"

#include "core/FormatResourceMessage.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/SenderNotices.h"

#include <fstream>
#include <gmock/gmock.h>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Reply = ScriptedSmtpServer::Reply;
using Command = ScriptedSmtpServer::Command;

// Sends notices to the scripted server instead of a real exchanger. Tests pass m_route to the send
// functions, then compare what the server received with the log and the lookups noted in
// m_domains.
class SenderNoticeTest : public DeliveryFixture {
protected:
    SenderNoticeTest()
    {
        m_route.port = m_smtp.Port();
        // Answers every domain with loopback, so whatever address a test uses ends at m_smtp. The
        // lambda captures this, so a copy of the route must not outlive the fixture.
        m_route.findExchanger = [this](const std::string& domain) {
            m_domains.push_back(domain);
            return std::string("127.0.0.1");
        };
        m_config.Virus_Operator = "virus@firma.test";
        m_config.Spam_Operator = "spam@firma.test";
    }

    // Returns a mutable reference because some tests overwrite m_strFrom after queueing. The virus
    // name is set by hand; the warning reports it in its Virusname line.
    cMessage& Infected(const std::string& from)
    {
        cMessage& m = Queue("From: " + from + "\nTo: anna@firma.test\nSubject: Rechnung\n\nText\n");
        m.m_strVirusName = "EICAR-Test-File";
        return m;
    }

    delivery::NoticeRoute m_route;
    std::vector<std::string> m_domains;
};

TEST_F(SenderNoticeTest, VirusWarningCarriesTheTemplateAndTheFacts)
{
    // The temporary stream closes at the end of the statement, so the template is complete on disk
    // before the notice is sent.
    std::ofstream("avwarn.txt") << "Ihre Mail enthielt einen Virus.\r\nSie wurde nicht zugestellt.\r\n";
    const cMessage& m = Infected("Hans <hans@example.org>");
    // Taken after queueing, so whatever the mail itself left on disk belongs to the baseline and
    // only a leftover of the notice can change it.
    const auto before = MessageFilesOnDisk();
    delivery::SendVirusWarningToSender(m_app.Context(), m, m_route);
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ServerFailures(), "");
    EXPECT_THAT(m_domains, ElementsAre("example.org"));
    const auto delivered = m_smtp.Delivered();
    // Stops the test here if nothing arrived, since delivered[0] would then be out of range.
    ASSERT_EQ(delivered.size(), 1u);
    const auto& t = delivered[0];
    // An empty envelope sender is the SMTP convention for automatic mail: a bounce of the notice
    // has nowhere to go and cannot start a loop.
    EXPECT_EQ(t.mailFrom, "");
    // The envelope gets the bare address without the display name, while the To header below
    // repeats m_strFrom as stored.
    EXPECT_THAT(t.offered, ElementsAre("hans@example.org"));
    EXPECT_THAT(t.data, StartsWith("To: " + m.m_strFrom + "\r\nFrom: Kavrin Virus Detection <virus@firma.test>\r\n"
                                                        "Date: "));
    // The template's last line end is followed by two empty lines, then the facts about the mail.
    EXPECT_THAT(t.data, HasSubstr("\r\nIhre Mail enthielt einen Virus.\r\nSie wurde nicht zugestellt.\r\n\r\n\r\n"
                                  "From:      " + m.m_strFrom + "\r\nTo:        " + m.m_strTo +
                                  "\r\nSubject:   " + m.m_strSubject + "\r\nVirusname: EICAR-Test-File\r\n"));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WarningVirusSender))) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ForwardingTo, "hans@example.org")));
    // The notice's file is gone again.
    EXPECT_EQ(MessageFilesOnDisk(), before);
}

TEST_F(SenderNoticeTest, SpamReplyPutsTheSubjectInEveryPlace)
{
    // Both %1 must be replaced: for the subject Billig the line reads "Billig" in the quotes and
    // again in the brackets.
    std::ofstream("spamreply.txt") << "Ihre Mail \"%1\" wurde als Spam erkannt (%1).\n";
    const cMessage& m = Queue("From: werbung@spam.example\nTo: anna@firma.test\nSubject: Billig\n\nText\n");
    delivery::SendSpamAutoReply(m_app.Context(), m, m_route);
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    const auto delivered = m_smtp.Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    const auto& data = delivered[0].data;
    EXPECT_THAT(data, HasSubstr("From: Antispam <spam@firma.test>\r\n"));
    EXPECT_THAT(data, HasSubstr("Ihre Mail \"" + m.m_strSubject + "\" wurde als Spam erkannt (" + m.m_strSubject +
                                ").\r\n\r\n\r\n"));
    EXPECT_THAT(data, ::testing::Not(HasSubstr("Virusname")));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::SendingSpamAutoReply))) << LogText();
}

TEST_F(SenderNoticeTest, MissingTemplateStillSendsTheNotice)
{
    // Relies on no avwarn.txt in the working directory. The missing file is logged, yet the notice
    // still goes out.
    delivery::SendVirusWarningToSender(m_app.Context(), Infected("hans@example.org"), m_route);
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged("Could not open avwarn.txt file")) << LogText();
    EXPECT_EQ(m_smtp.Delivered().size(), 1u);
}

TEST_F(SenderNoticeTest, EveryAddressOfTheSenderGetsItsOwnConnection)
{
    cMessage& m = Infected("hans@example.org");
    // Addresses are separated by blanks. The trailing blank must not count as a third, empty
    // address, which the exact list of two domains checks.
    m.m_strFrom = "hans@example.org grete@example.net ";
    delivery::SendVirusWarningToSender(m_app.Context(), m, m_route);
    ASSERT_TRUE(m_smtp.WaitForConversations(2)) << LogText();
    EXPECT_THAT(m_domains, ElementsAre("example.org", "example.net"));
    ASSERT_EQ(m_smtp.Delivered().size(), 2u);
    EXPECT_THAT(m_smtp.Delivered()[1].offered, ElementsAre("grete@example.net"));
}

TEST_F(SenderNoticeTest, NoAddressNoConnection)
{
    // A sender without a domain gives nothing to look up, so neither findExchanger nor the server
    // may be reached.
    const cMessage& m = Queue("From: niemand\nSubject: x\n\nText\n");
    const auto before = MessageFilesOnDisk();
    delivery::SendSpamAutoReply(m_app.Context(), m, m_route);
    EXPECT_EQ(m_smtp.Connections(), 0);
    EXPECT_TRUE(m_domains.empty());
    EXPECT_EQ(MessageFilesOnDisk(), before);
}

TEST_F(SenderNoticeTest, RefusalEndsTheNoticeWithItsText)
{
    // Only RCPT gets a scripted refusal; nullopt leaves the other commands to the server's own
    // handling.
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT")
            return Reply("550 5.1.1 <hans@example.org>: Recipient address rejected\r\n");
        return std::nullopt;
    });
    m_config.Enable_Eventlog = true;
    cMessage& m = Infected("hans@example.org");
    // The second address is there to show the stop: had the notice gone on after the refusal,
    // there would be two connections.
    m.m_strFrom = "hans@example.org grete@example.net ";
    delivery::SendVirusWarningToSender(m_app.Context(), m, m_route);
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    // The expected text is two messages joined without a separator, the second holding the
    // server's reply without its CR LF.
    const std::string expected =
        FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeRecipientRejected, "550 5.1.1 <hans@example.org>: Recipient address rejected");
    EXPECT_TRUE(Logged(expected)) << LogText();
    EXPECT_THAT(m_eventWarnings, ElementsAre(expected));
    // A failure ends the remaining addresses.
    EXPECT_EQ(m_smtp.Connections(), 1);
}

} // namespace
} // namespace kavrin::test
