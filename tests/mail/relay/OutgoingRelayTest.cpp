// The outgoing relay client against a scripted SMTP server: the opening
// (HELO, or a multi-line EHLO and AUTH PLAIN), one transaction per
// outgoing message, the refusals at each step with what they count, the
// bounce after the third refusal, the rules, and when the client runs at
// all (inside a cycle, or from the run loop on a queue loaded for it).
#include "core/FormatResourceMessage.h"
#include "core/codec/Base64.h"
#include "core/config/DisRule.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/relay/OutgoingRelay.h"
#include "tests/mail/MailProcessorFixture.h"
#include "tests/mail/relay/OutgoingMail.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/TextFile.h"

#include <gmock/gmock.h>

#include <regex>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Reply = ScriptedSmtpServer::Reply;
using Command = ScriptedSmtpServer::Command;

// The opening line the client sends when Out_SMTP_needs_Auth is off; with it on, the tests expect
// kEhlo and an AUTH line instead.
const std::string kRelayHelo = std::string("HELO ") + delivery::kHeloDomain;
const std::string kEhlo = std::string("EHLO ") + delivery::kHeloDomain;

// Builds the line a failed connection leaves in the log, and in the event log where that is on.
// The reason is appended as it stands, so the resource text must bring its own separator.
std::string Failed(const std::string& reason)
{
    return FormatResourceMessage(TextId::ExchangeTransferFailed) + reason;
}

class OutgoingRelayTest : public MailProcessorFixture {
protected:
    // m_smtp is a member and so already constructed when this body runs, which is why its port can
    // be put into the configuration here. The defaults let the relay run at once, without
    // authentication; tests change single settings from there.
    OutgoingRelayTest()
    {
        m_config.Out_SMTP_enable = true;
        m_config.Out_SMTP_Server = "127.0.0.1";
        m_config.Out_SMTP_Port = static_cast<int>(m_smtp.Port());
        m_config.Out_SMTP_wait_until_POP = false;
        m_config.External_source_IP = "Default";
        m_config.Postmaster = "postmaster@firma.test";
        m_config.Timeout = 10;
    }
    ~OutgoingRelayTest() override { m_smtp.Stop(); }

    // An outgoing message as the listener makes it: kind 1, the envelope,
    // the text (lines separated by "\n") in transmission form.
    cMessage& Outgoing(const std::string& from, std::vector<std::string> recipients, const std::string& text)
    {
        std::string crlf;
        // The added "\n" ends the last line, and each "\n" becomes CR LF: "a\nb" turns into
        // "a\r\nb\r\n". Callers therefore pass bare "\n" and no final one; a CR LF in the text
        // would come out as CR CR LF.
        for (const char c : text + "\n")
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        m_state.m_queue.push_back(MakeOutgoing(from, std::move(recipients), crlf));
        // The reference is to the message the queue owns. It survives a reordering of the queue
        // but not the removal of a sent message, so a test that needs the file name afterwards
        // copies it before Send().
        return *m_state.m_queue.back();
    }
    // m_nKind keeps its default, and that is what makes the message inbound: the relay takes kind
    // 1 and passes over kind 0.
    cMessage& Inbound()
    {
        auto message = std::make_unique<cMessage>();
        message->AddText("Subject: herein\r\n\r\nText\r\n");
        message->FlushLines();
        m_state.m_queue.push_back(std::move(message));
        return *m_state.m_queue.back();
    }
    // Runs one connection and waits until the server has seen it end.
    void Send()
    {
        // The count tells whether the client connected at all. If it did not, there is no
        // conversation to wait for and Send() just returns. A failing ASSERT leaves this helper,
        // not the calling test, which goes on to its own checks.
        const int before = m_smtp.Connections();
        m_app.SendOutgoingMail();
        if (m_smtp.Connections() > before) {
            ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        }
    }
    // The names come in queue order, so a comparison with a list checks the order of the messages
    // as well as which ones are left.
    std::vector<std::string> QueuedFiles() const
    {
        std::vector<std::string> names;
        for (const auto& m : m_state.m_queue)
            names.push_back(m->GetFileName());
        return names;
    }

    ScriptedSmtpServer m_smtp;
};

TEST_F(OutgoingRelayTest, SendsEachOutgoingMessageAfterHeloAndLeavesInboundMailAlone)
{
    const cMessage& inbound = Inbound();
    // Two list entries give three recipients: the second entry holds a display name with an
    // address and, after a comma, a bare address. The capitals in the first one must be gone on
    // the wire and in the log.
    const cMessage& first = Outgoing("chef@firma.test", {"Kunde@Example.org", "Zwei <zwei@example.net>, drei@example.net"},
                                     "Subject: eins\n\n..Zeile mit Punkt\nEnde");
    // Copied now, because sending destroys the message and the reference dangles from then on.
    const std::string firstFile = first.GetFileName();
    const cMessage& second = Outgoing("chef@firma.test", {"x@example.org"}, "Subject: zwei\n\nText");
    const std::string secondFile = second.GetFileName();

    Send();
    // Both mails share one connection, with a single HELO in front and a single QUIT at the end.
    // The dot that ends the data is no command line here, so DATA is followed directly by the next
    // MAIL or by QUIT.
    EXPECT_THAT(m_smtp.CommandLines(0),
                ElementsAre(kRelayHelo, "MAIL FROM: <chef@firma.test>", "RCPT TO: <kunde@example.org>",
                            "RCPT TO: <zwei@example.net>", "RCPT TO: <drei@example.net>", "DATA",
                            "MAIL FROM: <chef@firma.test>", "RCPT TO: <x@example.org>", "DATA", "QUIT"));
    ASSERT_EQ(m_smtp.Delivered().size(), 2u);
    // The data is recorded as it came over the wire. Two dots mean that the line's own dot was
    // doubled exactly once: one dot would be a lost escape, three a text escaped twice. StartsWith
    // leaves open what follows the last line.
    EXPECT_THAT(m_smtp.Delivered()[0].data, ::testing::StartsWith("Subject: eins\r\n\r\n..Zeile mit Punkt\r\nEnde\r\n"));
    EXPECT_TRUE(m_smtp.Failures().empty());

    // Sent mail leaves the queue with its file; the inbound mail stays.
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{inbound.GetFileName()});
    EXPECT_FALSE(std::filesystem::exists(firstFile));
    EXPECT_FALSE(std::filesystem::exists(secondFile));
    // The complete log of the connection, in order: start and finish appear once, the sender once
    // for each mail, and the recipients one by one.
    EXPECT_THAT(m_log.lines,
                ElementsAre(FormatResourceMessage(TextId::OutgoingTransferStarting),
                            FormatResourceMessage(TextId::DeliveringMailFrom, "chef@firma.test"),
                            FormatResourceMessage(TextId::ForwardingTo, "kunde@example.org"),
                            FormatResourceMessage(TextId::ForwardingTo, "zwei@example.net"),
                            FormatResourceMessage(TextId::ForwardingTo, "drei@example.net"),
                            FormatResourceMessage(TextId::DeliveringMailFrom, "chef@firma.test"),
                            FormatResourceMessage(TextId::ForwardingTo, "x@example.org"),
                            FormatResourceMessage(TextId::ExchangeTransferFinished)));

    // The queue on disk is the queue in memory.
    MailState reloaded;
    // This test never saves the queue itself, so what a fresh MailState reads from disk was
    // written by the relay run. A sent mail still listed there would be sent again after a
    // restart.
    reloaded.LoadQueue(m_app.Logger());
    ASSERT_EQ(reloaded.m_queue.size(), 1u);
    EXPECT_EQ(reloaded.m_queue.front()->GetFileName(), inbound.GetFileName());
}

TEST_F(OutgoingRelayTest, AuthenticatesWithOneAuthPlainLineAfterEveryEhloLine)
{
    m_config.Out_SMTP_needs_Auth = true;
    m_config.Out_SMTP_Username = "relay-benutzer@provider.example";
    // Long on purpose. The user name has 31 characters and the password 316, so with the two NULs
    // the credential is 349 bytes, or 468 Base64 characters, far beyond the 76 at which MIME
    // encoders break a line.
    m_config.Out_SMTP_Password = std::string(300, 'p') + " mit Leerzeichen";
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        // A hyphen after the code announces another line, a space marks the last one. A client
        // that stopped reading at the first line would take the rest of this reply for the answer
        // to AUTH and be out of step from there on.
        if (c.verb == "EHLO")
            return Reply("250-relay.provider.example Hello\r\n250-AUTH PLAIN LOGIN\r\n250-SIZE 10240000\r\n"
                         "250 8BITMIME\r\n");
        if (c.verb == "AUTH")
            return Reply("235 2.7.0 Authentication successful\r\n");
        return std::nullopt;
    });
    Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    Send();

    const auto lines = m_smtp.CommandLines(0);
    // Guards the indexes below: with fewer lines the test stops here instead of reading past the
    // end.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kEhlo);
    // The whole credential in one line, however long.
    ASSERT_THAT(lines[1], ::testing::StartsWith("auth plain "));
    std::vector<std::uint8_t> decoded;
    // 11 is the length of "auth plain " with its trailing space; what remains must be pure Base64.
    ASSERT_TRUE(DecodeBase64(lines[1].substr(11), decoded));
    // The PLAIN form is an empty authorization identity, NUL, user name, NUL, password. The first
    // NUL is built with a count because the literal "\0" would convert to an empty string.
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()),
              std::string(1, '\0') + m_config.Out_SMTP_Username + '\0' + m_config.Out_SMTP_Password);
    // MAIL comes straight after AUTH, so the credential was not continued on a second line and no
    // further greeting was sent.
    EXPECT_EQ(lines[2], "MAIL FROM: <chef@firma.test>");
    EXPECT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(OutgoingRelayTest, ARefusalWhileOpeningEndsTheConnectionWithoutTouchingAMessage)
{
    struct Case {
        const char* name;
        bool auth;
        std::string verb; // "" is the greeting
        std::string reply;
        std::string reason;
    };
    // The expected reasons carry the reply without its CR LF. In the "ehlo" row the reply has two
    // lines, and the last one, with the refusing code, is the one reported.
    const Case cases[] = {
        {"greeting", false, "", "554 5.3.2 busy\r\n",
         FormatResourceMessage(TextId::ExchangeNotAnswering, "554 5.3.2 busy")},
        {"helo", false, "HELO", "501 5.5.4 bad name\r\n",
         FormatResourceMessage(TextId::ExchangeHeloRejected, "501 5.5.4 bad name")},
        {"ehlo", true, "EHLO", "250-relay.example\r\n550 5.7.1 not you\r\n",
         FormatResourceMessage(TextId::ExchangeHeloRejected, "550 5.7.1 not you")},
        {"auth", true, "AUTH", "535 5.7.8 Authentication credentials invalid\r\n",
         FormatResourceMessage(TextId::SmtpAuthRejected, "535 5.7.8 Authentication credentials invalid")},
    };
    // With the event log on, the failure must show up there too, in the same words as in the log.
    m_config.Enable_Eventlog = true;
    // One message serves all the rows. Were an opening failure counted, the third row would
    // already bring it to three attempts and turn it into a bounce.
    cMessage& message = Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.lines.clear();
        m_eventWarnings.clear();
        m_config.Out_SMTP_needs_Auth = c.auth;
        m_smtp.SetResponder([&c](const Command& command) -> std::optional<Reply> {
            // The responder is also asked for the greeting, with an empty verb, so the same
            // comparison serves the row that refuses before any command.
            if (command.verb == c.verb)
                return Reply(c.reply);
            // AUTH is accepted unless it is the row's own step, so a client that carried on after
            // a refused EHLO would not be stopped here by accident.
            if (command.verb == "AUTH")
                return Reply("235 2.7.0 ok\r\n");
            return std::nullopt;
        });
        Send();
        EXPECT_EQ(m_log.lines.back(), Failed(c.reason));
        EXPECT_EQ(m_eventWarnings, std::vector<std::string>{Failed(c.reason)});
        EXPECT_EQ(message.m_nAttempts, 0);
        EXPECT_EQ(message.m_nKind, 1);
        EXPECT_EQ(m_state.m_queue.size(), 1u);
    }
    // A refused MAIL counts as a transaction too, as the next test's "mail" row shows. An empty
    // list thus means that MAIL was never even tried.
    EXPECT_TRUE(m_smtp.Transactions().empty());

    // Nobody listening: the connection fails the same way.
    m_smtp.Stop();
    m_config.Out_SMTP_Port = static_cast<int>(PickFreeLoopbackPort());
    m_log.lines.clear();
    // Called directly instead of through Send(), since no server is left whose conversation could
    // be waited for.
    m_app.SendOutgoingMail();
    EXPECT_EQ(m_log.lines.back(), Failed(FormatResourceMessage(TextId::ConnectionClosed)));
    EXPECT_EQ(message.m_nAttempts, 0);
}

TEST_F(OutgoingRelayTest, ARefusalInsideATransactionCountsAnAttemptAndPutsTheMessageLast)
{
    struct Case {
        const char* name;
        std::function<std::optional<Reply>(const Command&)> refuse;
        int textId;
        std::string reply;
        // Zero for a temporary refusal (4xx) of the finished data: that one is simply tried again
        // later.
        int attempts; // counted for the refused message
    };
    // Matches by address, not by position, so it works both for the middle one of three recipients
    // and, further down, for a mail with this single recipient.
    const auto second = [](const Command& c) { return c.verb == "RCPT" && c.address == "zwei@example.org"; };
    const Case cases[] = {
        {"mail", [](const Command& c) -> std::optional<Reply> {
             if (c.verb == "MAIL") return Reply("550 5.7.1 sender refused\r\n");
             return std::nullopt; },
         TextId::ExchangeSenderRejected, "550 5.7.1 sender refused", 1},
        {"second of three recipients", [second](const Command& c) -> std::optional<Reply> {
             if (second(c)) return Reply("550 5.1.1 unknown\r\n");
             return std::nullopt; },
         TextId::ExchangeRecipientRejected, "550 5.1.1 unknown", 1},
        {"data", [](const Command& c) -> std::optional<Reply> {
             if (c.verb == "DATA") return Reply("554 5.5.0 no\r\n");
             return std::nullopt; },
         TextId::ExchangeDataRejected, "554 5.5.0 no", 1},
        {"end of data for good", [](const Command& c) -> std::optional<Reply> {
             // The server reports the end of the data as a command with the verb ".".
             if (c.verb == ".") return Reply("554 5.7.1 content refused\r\n");
             return std::nullopt; },
         TextId::ExchangeEndOfDataRejected, "554 5.7.1 content refused", 1},
        {"end of data for now", [](const Command& c) -> std::optional<Reply> {
             if (c.verb == ".") return Reply("451 4.3.0 try later\r\n");
             return std::nullopt; },
         TextId::ExchangeEndOfDataRejected, "451 4.3.0 try later", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the two messages the previous row left behind; the order checked below holds for
        // a queue of exactly two.
        m_state.FreeQueue();
        m_log.lines.clear();
        cMessage& refused = Outgoing("chef@firma.test", {"eins@example.org", "zwei@example.org", "drei@example.org"},
                                     "Subject: eins\n\nText");
        const cMessage& behind = Outgoing("chef@firma.test", {"x@example.org"}, "Subject: zwei\n\nText");
        // The server keeps the transactions of earlier rows, so the check below compares against
        // this count.
        const int transactions = static_cast<int>(m_smtp.Transactions().size());
        m_smtp.SetResponder(c.refuse);
        Send();

        const std::string reason = FormatResourceMessage(c.textId, c.reply);
        EXPECT_EQ(m_log.lines.back(), Failed(reason));
        EXPECT_EQ(refused.m_nAttempts, c.attempts);
        // The error is kept only along with a counted attempt, because it is meant for the text of
        // a later bounce.
        EXPECT_EQ(refused.m_strLastError, c.attempts ? reason : "");
        EXPECT_FALSE(refused.m_bInTransfer);
        // The message behind waits for the next connection, now in front.
        EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{behind.GetFileName(), refused.GetFileName()}));
        // One more, not two: the refusal ended the connection before the message behind was tried.
        EXPECT_EQ(m_smtp.Transactions().size(), static_cast<std::size_t>(transactions + 1));
    }
    // The recipients before the refused one were logged, the rest not tried.
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ForwardingTo, "eins@example.org")));

    // The next connection sends both, in their new order.
    m_state.FreeQueue();
    m_log.lines.clear();
    const cMessage& first = Outgoing("chef@firma.test", {"eins@example.org"}, "Subject: eins\n\nText");
    const cMessage& refused = Outgoing("chef@firma.test", {"zwei@example.org"}, "Subject: zwei\n\nText");
    const std::string firstFile = first.GetFileName();
    // Here the refusal hits the second message. The first has been sent by then and must stay
    // sent, its file removed, although the connection as a whole ends in a failure.
    m_smtp.SetResponder([second](const Command& c) -> std::optional<Reply> {
        if (second(c)) return Reply("550 5.1.1 unknown\r\n");
        return std::nullopt;
    });
    Send();
    EXPECT_FALSE(std::filesystem::exists(firstFile)) << "the first was sent";
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{refused.GetFileName()});
}

TEST_F(OutgoingRelayTest, TheThirdRefusalTurnsTheMessageIntoABounceToThePostmaster)
{
    cMessage& message = Outgoing("chef@firma.test", {"weg@example.org"}, "Subject: eins\n\nDer Text.");
    // Read before the first attempt, because the bounce is later written over the same message and
    // this text must reappear inside it.
    const std::string original = ReadTextFile(message.GetFileName());
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT") return Reply("550 5.1.1 <weg@example.org>: unknown\r\n");
        return std::nullopt;
    });
    // One refusal per connection: after two of them the message is still outgoing, one short of
    // the limit.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Send();
        EXPECT_EQ(message.m_nKind, 1);
        EXPECT_EQ(message.m_nAttempts, attempt);
    }
    Send();

    const std::string lastError =
        FormatResourceMessage(TextId::ExchangeRecipientRejected, "550 5.1.1 <weg@example.org>: unknown");
    // The message is converted in place, so the old reference shows the result. Count and error
    // start afresh because from here on it is ordinary inbound mail, addressed to the postmaster
    // through m_strForwardTo.
    EXPECT_EQ(message.m_nKind, 0);
    EXPECT_EQ(message.m_nAttempts, 0);
    EXPECT_EQ(message.m_strLastError, "");
    EXPECT_FALSE(message.m_bDistribute);
    EXPECT_EQ(message.m_strForwardTo, "postmaster@firma.test");
    const std::string text = ReadTextFile(message.GetFileName());
    std::smatch m;
    // Group 1 is the boundary, which \1 then demands again at the separators; group 2 is the last
    // error and group 3 the attached mail. "[^]*" is used there because "." does not match line
    // ends. The match holds iterators into text, which must therefore be a named string that
    // outlives it.
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex("To: postmaster@firma\\.test\r\n"
                   "From: Kavrin outgoing SMTP<postmaster@firma\\.test>\r\n"
                   "Date: [^\r\n]+\r\n"
                   "MIME-Version: 1\\.0\r\n"
                   "Content-Type: Multipart/Mixed;\r\n"
                   "  boundary=\"(------=_NextPart_[0-9]+)\"\r\n"
                   "Subject: Could not send attached message\r\n"
                   "\r\n"
                   "This is a multi-part message in MIME format\\.\r\n"
                   "\r\n"
                   "--\\1\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n"
                   "\r\n"
                   "The attached message could not be sent\\. The Kavrin SMTP service aborted sending of this "
                   "message after 3 unsuccessful attempts\\.\r\n"
                   "\r\n"
                   "This was the error encountered last when sending the message:\r\n"
                   "\r\n"
                   "([^\r\n]*)\r\n"
                   "\r\n"
                   "--\\1\r\n"
                   "Content-Type: message/rfc822;\r\n"
                   "\tname=\"errormail\\.eml\"\r\n"
                   "Content-Transfer-Encoding: 8bit\r\n"
                   "Content-Disposition: attachment;\r\n"
                   "\tfilename=\"errormail\\.eml\"\r\n"
                   "\r\n"
                   "([^]*)\r\n"
                   "--\\1--")))
        << text;
    EXPECT_EQ(m[2].str(), lastError);
    // The CR LF in front of the closing boundary belongs to the boundary, so the attachment is the
    // original text with nothing added or lost.
    EXPECT_EQ(m[3].str(), original);

    // Bounced mail is inbound: the relay leaves it alone from now on.
    const int connections = m_smtp.Connections();
    m_app.CheckOutgoingQueue(true);
    EXPECT_EQ(m_smtp.Connections(), connections);
}

TEST_F(OutgoingRelayTest, ATemporaryRefusalOfTheDataNeverBounces)
{
    cMessage& message = Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    // One short of the limit: a single counted refusal would make it three and cause a bounce, and
    // three connections follow.
    message.m_nAttempts = 2;
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == ".") return Reply("452 4.3.1 insufficient storage\r\n");
        return std::nullopt;
    });
    for (int connection = 0; connection < 3; ++connection)
        Send();
    EXPECT_EQ(message.m_nKind, 1);
    EXPECT_EQ(message.m_nAttempts, 2);
}

TEST_F(OutgoingRelayTest, RulesApplyOnceToEachMessageAndNeverToACopy)
{
    // Every outgoing mail of the firm is copied to the archive; the copy
    // still meets the condition, so a walk that applied the rules to it
    // would copy for ever.
    auto archive = std::make_shared<DisRule>();
    archive->Name = "archive";
    archive->THEN = 1;
    archive->THEN_Parameter = "archiv@firma.test";
    // The walk goes on to "drop" after a match, so a mail that meets both conditions is copied
    // first and then dropped.
    archive->Stop_Rule_Processing_here = false;
    auto fromFirm = std::make_shared<DisRuleIF>();
    fromFirm->IFtype = 1;
    fromFirm->IF_Parameter = "firma.test";
    archive->IFs.push_back(fromFirm);
    auto drop = std::make_shared<DisRule>();
    drop->Name = "drop";
    drop->THEN = 2;
    auto secret = std::make_shared<DisRuleIF>();
    secret->IFtype = 2;
    secret->IF_Parameter = "geheim";
    drop->IFs.push_back(secret);
    m_config.Rules = {archive, drop};

    // Meets only the condition of "archive"; the mail after it meets both.
    Outgoing("chef@firma.test", {"kunde@example.org"}, "From: chef@firma.test\nSubject: Angebot\n\nText");
    cMessage& dropped = Outgoing("chef@firma.test", {"kunde@example.org"},
                                 "From: chef@firma.test\nSubject: geheim\n\nText");
    // The first connection fails at the first message, the second sends.
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.connection == 0) return Reply("450 4.2.0 later\r\n");
        return std::nullopt;
    });
    Send();
    Send();

    std::vector<std::string> recipients;
    for (const auto& t : m_smtp.Delivered())
        recipients.insert(recipients.end(), t.accepted.begin(), t.accepted.end());
    // The customer appears once, for the mail that was not dropped. Rules applied again on the
    // second connection would show up as more than two archive copies.
    EXPECT_THAT(recipients, ::testing::UnorderedElementsAre("kunde@example.org", "archiv@firma.test",
                                                            "archiv@firma.test"))
        << "one copy of each mail, the dropped one's too";
    // The dropped mail is not sent and stays, marked, for the delivery step
    // to remove.
    ASSERT_EQ(m_state.m_queue.size(), 1u);
    // The same object, not a copy of it, is still in the queue.
    EXPECT_EQ(m_state.m_queue.front().get(), &dropped);
    EXPECT_TRUE(dropped.m_bDelete);
}

TEST_F(OutgoingRelayTest, RunsOnlyWhenOnAndDueAndOutsideACycleOnTheQueueFile)
{
    // The queue file holds an inbound and an outgoing message.
    Inbound();
    Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    // Saved and freed, the queue exists only in its file, which is the state the run loop finds
    // between cycles.
    m_app.SaveQueue();
    m_app.FreeQueue();

    struct Case {
        const char* name;
        bool enabled;
        bool waitForCycle;
        bool afterFetch;
        int connections;
    };
    // The "off" row passes afterFetch as true, so nothing but the switch can hold the client back.
    // Two rows connect, which makes at most two refusals, below the three that would turn the mail
    // into a bounce.
    const Case cases[] = {
        {"off", false, false, true, 0},
        {"waits for the cycle", true, true, false, 0},
        {"after the cycle's fetch", true, true, true, 1},
        {"at once", true, false, false, 1},
    };
    // Each connection refuses the sender, so the mail stays for the next row.
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "MAIL") return Reply("451 4.3.0 later\r\n");
        return std::nullopt;
    });
    // Set beforehand so that the check in the loop can tell that a relay run leaves the flag as it
    // found it.
    m_app.m_bIdle = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config.Out_SMTP_enable = c.enabled;
        m_config.Out_SMTP_wait_until_POP = c.waitForCycle;
        const int before = m_smtp.Connections();
        if (c.afterFetch)
            m_app.LoadQueue(); // the cycle has loaded it
        m_app.CheckOutgoingQueue(c.afterFetch);
        // The number covers the connections of earlier rows as well, so a row that opened none has
        // nothing new to wait for.
        ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        EXPECT_EQ(m_smtp.Connections() - before, c.connections);
        // After a fetch the queue belongs to the cycle: the relay must leave it loaded, and the
        // test frees it in the cycle's place.
        if (c.afterFetch) {
            EXPECT_EQ(m_state.m_queue.size(), 2u) << "the cycle's queue stays in memory";
            m_app.FreeQueue();
        }
        EXPECT_FALSE(m_app.m_bCycleRunning);
        EXPECT_TRUE(m_app.m_bIdle);
        // The file still holds both, never a part of the queue.
        MailState reloaded;
        // Read into a separate MailState, so the check sees the file and does not disturb the
        // application's own queue.
        reloaded.LoadQueue(m_app.Logger());
        EXPECT_EQ(reloaded.m_queue.size(), 2u);
    }

    // Outside a cycle the queue is read from its file and freed again; the
    // sent mail leaves the file, the inbound mail stays.
    m_smtp.SetResponder({});
    m_app.CheckOutgoingQueue(false);
    ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
    EXPECT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_TRUE(m_state.m_queue.empty());
    // An empty list alone could also be a loaded queue without messages; this tells the two apart.
    EXPECT_FALSE(m_state.IsQueueLoaded());
    MailState reloaded;
    reloaded.LoadQueue(m_app.Logger());
    ASSERT_EQ(reloaded.m_queue.size(), 1u);
    EXPECT_EQ(reloaded.m_queue.front()->m_nKind, 0);

    // Inbound mail alone opens no connection, and the run loop's check does
    // not even read the queue file for it; nor does a cycle that has not
    // loaded the queue yet.
    const int before = m_smtp.Connections();
    // The log serves as the witness: a check that got as far as any logged work would add a line.
    const std::size_t logged = m_log.lines.size();
    m_app.CheckOutgoingQueue(false);
    EXPECT_EQ(m_log.lines.size(), logged) << LogText();
    // Now outgoing mail is waiting in the file, so the running cycle is the one thing that can
    // keep the next check from connecting.
    Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: zwei\n\nText");
    m_app.SaveQueue();
    m_app.FreeQueue();
    // Stands for a cycle that has begun but not loaded the queue. Reset right after the call,
    // before the result is checked.
    m_app.m_bCycleRunning = true;
    m_app.CheckOutgoingQueue(false);
    m_app.m_bCycleRunning = false;
    // Covers both checks since the count was taken: the one with inbound mail alone and the one
    // during the cycle.
    EXPECT_EQ(m_smtp.Connections(), before);
}

} // namespace
} // namespace kavrin::test
