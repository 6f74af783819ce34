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

const std::string kRelayHelo = std::string("HELO ") + delivery::kHeloDomain;
const std::string kEhlo = std::string("EHLO ") + delivery::kHeloDomain;

std::string Failed(const std::string& reason)
{
    return FormatResourceMessage(TextId::ExchangeTransferFailed) + reason;
}

class OutgoingRelayTest : public MailProcessorFixture {
protected:
    OutgoingRelayTest()
    {
        config_.Out_SMTP_enable = true;
        config_.Out_SMTP_Server = "127.0.0.1";
        config_.Out_SMTP_Port = static_cast<int>(smtp_.Port());
        config_.Out_SMTP_wait_until_POP = false;
        config_.External_source_IP = "Default";
        config_.Postmaster = "postmaster@firma.test";
        config_.Timeout = 10;
    }
    ~OutgoingRelayTest() override { smtp_.Stop(); }

    // An outgoing message as the listener makes it: kind 1, the envelope,
    // the text (lines separated by "\n") in transmission form.
    cMessage& Outgoing(const std::string& from, std::vector<std::string> recipients, const std::string& text)
    {
        std::string crlf;
        for (const char c : text + "\n")
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        state_.m_queue.push_back(MakeOutgoing(from, std::move(recipients), crlf));
        return *state_.m_queue.back();
    }
    cMessage& Inbound()
    {
        auto message = std::make_unique<cMessage>();
        message->AddText("Subject: herein\r\n\r\nText\r\n");
        message->FlushLines();
        state_.m_queue.push_back(std::move(message));
        return *state_.m_queue.back();
    }
    // Runs one connection and waits until the server has seen it end.
    void Send()
    {
        const int before = smtp_.Connections();
        app_.SendOutgoingMail();
        if (smtp_.Connections() > before) {
            ASSERT_TRUE(smtp_.WaitForConversations(smtp_.Connections()));
        }
    }
    std::vector<std::string> QueuedFiles() const
    {
        std::vector<std::string> names;
        for (const auto& m : state_.m_queue)
            names.push_back(m->GetFileName());
        return names;
    }

    ScriptedSmtpServer smtp_;
};

TEST_F(OutgoingRelayTest, SendsEachOutgoingMessageAfterHeloAndLeavesInboundMailAlone)
{
    const cMessage& inbound = Inbound();
    const cMessage& first = Outgoing("chef@firma.test", {"Kunde@Example.org", "Zwei <zwei@example.net>, drei@example.net"},
                                     "Subject: eins\n\n..Zeile mit Punkt\nEnde");
    const std::string firstFile = first.GetFileName();
    const cMessage& second = Outgoing("chef@firma.test", {"x@example.org"}, "Subject: zwei\n\nText");
    const std::string secondFile = second.GetFileName();

    Send();
    EXPECT_THAT(smtp_.CommandLines(0),
                ElementsAre(kRelayHelo, "MAIL FROM: <chef@firma.test>", "RCPT TO: <kunde@example.org>",
                            "RCPT TO: <zwei@example.net>", "RCPT TO: <drei@example.net>", "DATA",
                            "MAIL FROM: <chef@firma.test>", "RCPT TO: <x@example.org>", "DATA", "QUIT"));
    ASSERT_EQ(smtp_.Delivered().size(), 2u);
    EXPECT_THAT(smtp_.Delivered()[0].data, ::testing::StartsWith("Subject: eins\r\n\r\n..Zeile mit Punkt\r\nEnde\r\n"));
    EXPECT_TRUE(smtp_.Failures().empty());

    // Sent mail leaves the queue with its file; the inbound mail stays.
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{inbound.GetFileName()});
    EXPECT_FALSE(std::filesystem::exists(firstFile));
    EXPECT_FALSE(std::filesystem::exists(secondFile));
    EXPECT_THAT(log_.lines,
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
    reloaded.LoadQueue(app_.Logger());
    ASSERT_EQ(reloaded.m_queue.size(), 1u);
    EXPECT_EQ(reloaded.m_queue.front()->GetFileName(), inbound.GetFileName());
}

TEST_F(OutgoingRelayTest, AuthenticatesWithOneAuthPlainLineAfterEveryEhloLine)
{
    config_.Out_SMTP_needs_Auth = true;
    config_.Out_SMTP_Username = "relay-benutzer@provider.example";
    config_.Out_SMTP_Password = std::string(300, 'p') + " mit Leerzeichen";
    smtp_.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "EHLO")
            return Reply("250-relay.provider.example Hello\r\n250-AUTH PLAIN LOGIN\r\n250-SIZE 10240000\r\n"
                         "250 8BITMIME\r\n");
        if (c.verb == "AUTH")
            return Reply("235 2.7.0 Authentication successful\r\n");
        return std::nullopt;
    });
    Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    Send();

    const auto lines = smtp_.CommandLines(0);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], kEhlo);
    // The whole credential in one line, however long.
    ASSERT_THAT(lines[1], ::testing::StartsWith("auth plain "));
    std::vector<std::uint8_t> decoded;
    ASSERT_TRUE(DecodeBase64(lines[1].substr(11), decoded));
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()),
              std::string(1, '\0') + config_.Out_SMTP_Username + '\0' + config_.Out_SMTP_Password);
    EXPECT_EQ(lines[2], "MAIL FROM: <chef@firma.test>");
    EXPECT_EQ(smtp_.Delivered().size(), 1u);
    EXPECT_TRUE(state_.m_queue.empty());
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
    config_.Enable_Eventlog = true;
    cMessage& message = Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.lines.clear();
        eventWarnings_.clear();
        config_.Out_SMTP_needs_Auth = c.auth;
        smtp_.SetResponder([&c](const Command& command) -> std::optional<Reply> {
            if (command.verb == c.verb)
                return Reply(c.reply);
            if (command.verb == "AUTH")
                return Reply("235 2.7.0 ok\r\n");
            return std::nullopt;
        });
        Send();
        EXPECT_EQ(log_.lines.back(), Failed(c.reason));
        EXPECT_EQ(eventWarnings_, std::vector<std::string>{Failed(c.reason)});
        EXPECT_EQ(message.m_nAttempts, 0);
        EXPECT_EQ(message.m_nKind, 1);
        EXPECT_EQ(state_.m_queue.size(), 1u);
    }
    EXPECT_TRUE(smtp_.Transactions().empty());

    // Nobody listening: the connection fails the same way.
    smtp_.Stop();
    config_.Out_SMTP_Port = static_cast<int>(PickFreeLoopbackPort());
    log_.lines.clear();
    app_.SendOutgoingMail();
    EXPECT_EQ(log_.lines.back(), Failed(FormatResourceMessage(TextId::ConnectionClosed)));
    EXPECT_EQ(message.m_nAttempts, 0);
}

TEST_F(OutgoingRelayTest, ARefusalInsideATransactionCountsAnAttemptAndPutsTheMessageLast)
{
    struct Case {
        const char* name;
        std::function<std::optional<Reply>(const Command&)> refuse;
        int textId;
        std::string reply;
        int attempts; // counted for the refused message
    };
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
        state_.FreeQueue();
        log_.lines.clear();
        cMessage& refused = Outgoing("chef@firma.test", {"eins@example.org", "zwei@example.org", "drei@example.org"},
                                     "Subject: eins\n\nText");
        const cMessage& behind = Outgoing("chef@firma.test", {"x@example.org"}, "Subject: zwei\n\nText");
        const int transactions = static_cast<int>(smtp_.Transactions().size());
        smtp_.SetResponder(c.refuse);
        Send();

        const std::string reason = FormatResourceMessage(c.textId, c.reply);
        EXPECT_EQ(log_.lines.back(), Failed(reason));
        EXPECT_EQ(refused.m_nAttempts, c.attempts);
        EXPECT_EQ(refused.m_strLastError, c.attempts ? reason : "");
        EXPECT_FALSE(refused.m_bInTransfer);
        // The message behind waits for the next connection, now in front.
        EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{behind.GetFileName(), refused.GetFileName()}));
        EXPECT_EQ(smtp_.Transactions().size(), static_cast<std::size_t>(transactions + 1));
    }
    // The recipients before the refused one were logged, the rest not tried.
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ForwardingTo, "eins@example.org")));

    // The next connection sends both, in their new order.
    state_.FreeQueue();
    log_.lines.clear();
    const cMessage& first = Outgoing("chef@firma.test", {"eins@example.org"}, "Subject: eins\n\nText");
    const cMessage& refused = Outgoing("chef@firma.test", {"zwei@example.org"}, "Subject: zwei\n\nText");
    const std::string firstFile = first.GetFileName();
    smtp_.SetResponder([second](const Command& c) -> std::optional<Reply> {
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
    const std::string original = ReadTextFile(message.GetFileName());
    smtp_.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT") return Reply("550 5.1.1 <weg@example.org>: unknown\r\n");
        return std::nullopt;
    });
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Send();
        EXPECT_EQ(message.m_nKind, 1);
        EXPECT_EQ(message.m_nAttempts, attempt);
    }
    Send();

    const std::string lastError =
        FormatResourceMessage(TextId::ExchangeRecipientRejected, "550 5.1.1 <weg@example.org>: unknown");
    EXPECT_EQ(message.m_nKind, 0);
    EXPECT_EQ(message.m_nAttempts, 0);
    EXPECT_EQ(message.m_strLastError, "");
    EXPECT_FALSE(message.m_bDistribute);
    EXPECT_EQ(message.m_strForwardTo, "postmaster@firma.test");
    const std::string text = ReadTextFile(message.GetFileName());
    std::smatch m;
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
    EXPECT_EQ(m[3].str(), original);

    // Bounced mail is inbound: the relay leaves it alone from now on.
    const int connections = smtp_.Connections();
    app_.CheckOutgoingQueue(true);
    EXPECT_EQ(smtp_.Connections(), connections);
}

TEST_F(OutgoingRelayTest, ATemporaryRefusalOfTheDataNeverBounces)
{
    cMessage& message = Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    message.m_nAttempts = 2;
    smtp_.SetResponder([](const Command& c) -> std::optional<Reply> {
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
    config_.Rules = {archive, drop};

    Outgoing("chef@firma.test", {"kunde@example.org"}, "From: chef@firma.test\nSubject: Angebot\n\nText");
    cMessage& dropped = Outgoing("chef@firma.test", {"kunde@example.org"},
                                 "From: chef@firma.test\nSubject: geheim\n\nText");
    // The first connection fails at the first message, the second sends.
    smtp_.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.connection == 0) return Reply("450 4.2.0 later\r\n");
        return std::nullopt;
    });
    Send();
    Send();

    std::vector<std::string> recipients;
    for (const auto& t : smtp_.Delivered())
        recipients.insert(recipients.end(), t.accepted.begin(), t.accepted.end());
    EXPECT_THAT(recipients, ::testing::UnorderedElementsAre("kunde@example.org", "archiv@firma.test",
                                                            "archiv@firma.test"))
        << "one copy of each mail, the dropped one's too";
    // The dropped mail is not sent and stays, marked, for the delivery step
    // to remove.
    ASSERT_EQ(state_.m_queue.size(), 1u);
    EXPECT_EQ(state_.m_queue.front().get(), &dropped);
    EXPECT_TRUE(dropped.m_bDelete);
}

TEST_F(OutgoingRelayTest, RunsOnlyWhenOnAndDueAndOutsideACycleOnTheQueueFile)
{
    // The queue file holds an inbound and an outgoing message.
    Inbound();
    Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: eins\n\nText");
    app_.SaveQueue();
    app_.FreeQueue();

    struct Case {
        const char* name;
        bool enabled;
        bool waitForCycle;
        bool afterFetch;
        int connections;
    };
    const Case cases[] = {
        {"off", false, false, true, 0},
        {"waits for the cycle", true, true, false, 0},
        {"after the cycle's fetch", true, true, true, 1},
        {"at once", true, false, false, 1},
    };
    // Each connection refuses the sender, so the mail stays for the next row.
    smtp_.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "MAIL") return Reply("451 4.3.0 later\r\n");
        return std::nullopt;
    });
    app_.m_bIdle = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config_.Out_SMTP_enable = c.enabled;
        config_.Out_SMTP_wait_until_POP = c.waitForCycle;
        const int before = smtp_.Connections();
        if (c.afterFetch)
            app_.LoadQueue(); // the cycle has loaded it
        app_.CheckOutgoingQueue(c.afterFetch);
        ASSERT_TRUE(smtp_.WaitForConversations(smtp_.Connections()));
        EXPECT_EQ(smtp_.Connections() - before, c.connections);
        if (c.afterFetch) {
            EXPECT_EQ(state_.m_queue.size(), 2u) << "the cycle's queue stays in memory";
            app_.FreeQueue();
        }
        EXPECT_FALSE(app_.m_bCycleRunning);
        EXPECT_TRUE(app_.m_bIdle);
        // The file still holds both, never a part of the queue.
        MailState reloaded;
        reloaded.LoadQueue(app_.Logger());
        EXPECT_EQ(reloaded.m_queue.size(), 2u);
    }

    // Outside a cycle the queue is read from its file and freed again; the
    // sent mail leaves the file, the inbound mail stays.
    smtp_.SetResponder({});
    app_.CheckOutgoingQueue(false);
    ASSERT_TRUE(smtp_.WaitForConversations(smtp_.Connections()));
    EXPECT_EQ(smtp_.Delivered().size(), 1u);
    EXPECT_TRUE(state_.m_queue.empty());
    EXPECT_FALSE(state_.IsQueueLoaded());
    MailState reloaded;
    reloaded.LoadQueue(app_.Logger());
    ASSERT_EQ(reloaded.m_queue.size(), 1u);
    EXPECT_EQ(reloaded.m_queue.front()->m_nKind, 0);

    // Inbound mail alone opens no connection, and the run loop's check does
    // not even read the queue file for it; nor does a cycle that has not
    // loaded the queue yet.
    const int before = smtp_.Connections();
    const std::size_t logged = log_.lines.size();
    app_.CheckOutgoingQueue(false);
    EXPECT_EQ(log_.lines.size(), logged) << LogText();
    Outgoing("chef@firma.test", {"kunde@example.org"}, "Subject: zwei\n\nText");
    app_.SaveQueue();
    app_.FreeQueue();
    app_.m_bCycleRunning = true;
    app_.CheckOutgoingQueue(false);
    app_.m_bCycleRunning = false;
    EXPECT_EQ(smtp_.Connections(), before);
}

} // namespace
} // namespace kavrin::test
