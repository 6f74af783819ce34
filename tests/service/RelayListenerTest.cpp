// The outgoing relay's listener and its SMTP sessions, in a small host of
// the test's own on an ephemeral loopback port: the exact replies, the
// dialogue's states, the message text as it arrives (dots included), the
// hand-over to the queue, and what is left of a session that ends early.
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "mail/message/MessagePause.h"
#include "mail/relay/StateRelayQueue.h"
#include "mail/message/cMessage.h"
#include "mail/relay/RelayQueue.h"
#include "platform/pump/Clock.h"
#include "platform/registry/Registry.h"
#include "service/relay/ccSMTP_Server_Socket.h"
#include "service/relay/ccSocket_Master_SMTPServer.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/SmtpSender.h"
#include "tests/support/TempFolder.h"

#include "tests/service/RelayListenerReplies.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLocalError = "451 Requested action aborted: local error in processing\r\n";

// The queue as the listener sees it; it can be told to fail the way the
// real one does (the file removed, then the reason thrown).
class RecordingQueue : public RelayQueue {
public:
    void Enqueue(std::unique_ptr<cMessage> message) override
    {
        if (fail) {
            message->RemoveFile();
            throw ccException("Messages.tmp cannot be written");
        }
        messages.push_back(std::move(message));
    }
    std::vector<std::unique_ptr<cMessage>> messages;
    bool fail = false;
};

std::string FileText(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RelayListenerTest : public ::testing::Test {
protected:
    RelayListenerTest()
    {
        m_previous = fs::current_path();
        fs::current_path(m_folder.path());
        SetRegistryPath(m_folder / "registry.db");
        OpenListener();
    }
    ~RelayListenerTest() override
    {
        m_listener.reset();
        m_queue.messages.clear();
        SetRegistryPath("");
        fs::current_path(m_previous);
    }

    // The test's host: a listener on a free port of the loopback address.
    void OpenListener()
    {
        m_listener = std::make_unique<ccSocket_Master_SMTPServer>();
        m_listener->m_pLog = &m_log;
        m_listener->m_pQueue = &m_queue;
        ASSERT_TRUE(m_listener->Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(m_listener->Listen(5));
        std::string address;
        ASSERT_TRUE(m_listener->GetSockName(address, m_port));
    }
    // A sender that has been greeted.
    std::unique_ptr<SmtpSender> Connect()
    {
        auto sender = std::make_unique<SmtpSender>(m_port);
        EXPECT_EQ(sender->ReadLine(), kGreeting);
        return sender;
    }
    // A sender greeted and past HELO.
    std::unique_ptr<SmtpSender> ConnectReady()
    {
        auto sender = Connect();
        EXPECT_EQ(sender->Command("HELO exchange.firma.test"), kHelo);
        return sender;
    }
    std::vector<std::string> MessageFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            if (entry.path().extension() == ".msg" || entry.path().string().ends_with(".msg.part"))
                names.push_back(entry.path().filename().string());
        return names;
    }
    bool WaitForSessions(std::size_t count)
    {
        const auto deadline = NowMs() + 5000;
        while (m_listener->SessionCount() != count) {
            if (NowMs() > deadline)
                return false;
            (void)ThisThreadPump().SleepAndPump(10);
        }
        return true;
    }
    bool Logged(const std::string& prefix) const
    {
        return std::any_of(m_log.lines.begin(), m_log.lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    TempFolder m_folder;
    fs::path m_previous;
    RecordingLog m_log;
    RecordingQueue m_queue;
    std::unique_ptr<ccSocket_Master_SMTPServer> m_listener;
    unsigned m_port = 0;
};

TEST_F(RelayListenerTest, ATransactionQueuesAnOutgoingMessageWithItsTextAsItArrived)
{
    auto sender = ConnectReady();
    EXPECT_EQ(sender->Command("MAIL FROM:<chef@firma.test>"), kOk);
    EXPECT_EQ(sender->Command("RCPT TO:<kunde@example.org>"), kOk);
    EXPECT_EQ(sender->Command("RCPT TO: Zweiter <zweiter@example.net> SIZE=12"), kOk);
    EXPECT_EQ(sender->Command("DATA"), kData);
    const std::string text = "Subject: Angebot\r\n"
                             "\r\n"
                             "..eine Zeile mit Punkt\r\n"
                             "QUIT\r\n"
                             ". \r\n"
                             "Ende\r\n";
    EXPECT_TRUE(sender->Send(text));
    EXPECT_EQ(sender->Command("."), kOk);

    ASSERT_EQ(m_queue.messages.size(), 1u);
    cMessage& message = *m_queue.messages[0];
    EXPECT_EQ(message.m_nKind, 1);
    EXPECT_EQ(message.m_strEnvelopeFrom, "chef@firma.test");
    EXPECT_EQ(message.m_listRecipients, (std::vector<std::string>{"kunde@example.org", "zweiter@example.net"}));
    // Leading dots stay doubled and QUIT inside the data is text. A leading
    // dot the client did not double is its transparency dot: it is taken
    // off, as the relay server would take it off.
    std::string stored = text;
    stored.replace(stored.find("\r\n. \r\n") + 2, 1, "");
    EXPECT_EQ(FileText(message.GetFileName()), stored);
    const auto size = static_cast<int>(stored.size());
    EXPECT_EQ(m_log.lines.back(), FormatResourceMessage(TextId::OutgoingMailReceived, "chef@firma.test",
                                                       "kunde@example.org", size));

    // The next transaction needs no second HELO.
    EXPECT_EQ(sender->Command("mail from:<zwei@firma.test>"), kOk);
    EXPECT_EQ(sender->Command("rcpt to:<x@example.org>"), kOk);
    EXPECT_EQ(sender->Command("data"), kData);
    EXPECT_EQ(sender->Command("."), kOk) << "an empty mail is a mail too";
    ASSERT_EQ(m_queue.messages.size(), 2u);
    EXPECT_TRUE(fs::exists(m_queue.messages[1]->GetFileName()));
    EXPECT_EQ(m_queue.messages[1]->GetSize(), 0);

    EXPECT_EQ(sender->Command("QUIT"), kBye);
    EXPECT_TRUE(sender->WaitForClose());
    EXPECT_TRUE(WaitForSessions(0)) << "a session is freed once it closed";
}

TEST_F(RelayListenerTest, CommandsOutOfPlaceOrUnknownGetTheirReplyAndLeaveTheStateAsItWas)
{
    struct Step {
        const char* line;
        const char* reply;
    };
    // One dialogue, in order: every refusal keeps the state it met.
    const Step steps[] = {
        {"MAIL FROM:<a@firma.test>", kUnknown}, // before HELO
        {"EHLO exchange", kUnknown},
        {"NOOP", kOk},
        {"hElO exchange", kHelo},
        {"HELO again", kUnknown},
        {"RCPT TO:<b@example.org>", kUnknown}, // before MAIL
        {"DATA", kUnknown},
        {"MAIL FROM: a@firma.test", kSyntax},
        {"MAIL FROM:<a@firma.test", kSyntax},
        {"MAIL FROM:>a@firma.test<", kSyntax},
        {"MaIl FrOm:<a@firma.test>", kOk},
        {"MAIL FROM:<other@firma.test>", kUnknown}, // inside a transaction
        {"DATA", kUnknown},                          // before any RCPT
        {"RCPT TO: b@example.org", kSyntax},
        {"RSET", kUnknown},
        {"VRFY b", kUnknown},
        {"HELP", kUnknown},
        {"RCPT TO:<b@example.org>", kOk},
        {"", kUnknown},
        {"DATA", kData},
    };
    auto sender = Connect();
    for (const Step& step : steps)
        EXPECT_EQ(sender->Command(step.line), step.reply) << step.line;
    EXPECT_EQ(sender->Command("."), kOk);
    ASSERT_EQ(m_queue.messages.size(), 1u);
    EXPECT_EQ(m_queue.messages[0]->m_strEnvelopeFrom, "a@firma.test");
    EXPECT_EQ(m_queue.messages[0]->m_listRecipients, std::vector<std::string>{"b@example.org"});
}

TEST_F(RelayListenerTest, CommandsInOnePacketAreAnsweredInOrderAndAnUnfinishedLineWaits)
{
    auto sender = Connect();
    EXPECT_TRUE(sender->Send("HELO x\r\nNOOP\r\nMAIL FROM:<a@firma.test>\r\nRCPT TO:<b@example.org>\r\nDATA\r\nZeile\r\n.\r\nNO"));
    for (const char* reply : {kHelo, kOk, kOk, kOk, kData, kOk})
        EXPECT_EQ(sender->ReadLine(), reply);
    EXPECT_EQ(sender->DrainFor(200), "") << "NO without its line end waits";
    EXPECT_TRUE(sender->Send("OP\r\n"));
    EXPECT_EQ(sender->ReadLine(), kOk);
    ASSERT_EQ(m_queue.messages.size(), 1u);
    EXPECT_EQ(FileText(m_queue.messages[0]->GetFileName()), "Zeile\r\n");
}

TEST_F(RelayListenerTest, ASessionThatEndsBeforeTheDotLeavesNoMessageAndNoFile)
{
    enum class End { Close, Reset, PeerSilentTooLong, ListenerGone, LineTooLong };
    for (const End end : {End::Close, End::Reset, End::PeerSilentTooLong, End::ListenerGone, End::LineTooLong}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto sender = ConnectReady();
        EXPECT_EQ(sender->Command("MAIL FROM:<a@firma.test>"), kOk);
        EXPECT_EQ(sender->Command("RCPT TO:<b@example.org>"), kOk);
        EXPECT_EQ(sender->Command("DATA"), kData);
        // More than one write batch, so the file exists before the end.
        const std::string line(999, 'x');
        std::string text;
        while (text.size() < 2 * cMessage::kLineBatchBytes)
            text += line + "\r\n";
        ASSERT_TRUE(sender->Send(text));
        const auto deadline = NowMs() + 5000;
        while (MessageFiles().empty() && NowMs() < deadline)
            (void)ThisThreadPump().SleepAndPump(10);
        ASSERT_EQ(MessageFiles().size(), 1u) << "the text is on its way to disk";
        EXPECT_TRUE(MessageFiles().front().ends_with(".msg.part")) << "no .msg file before the dot";
        switch (end) {
        case End::Close:
            sender->Close();
            break;
        case End::Reset:
            sender->Reset();
            break;
        case End::PeerSilentTooLong:
            m_listener->CloseIdleSessions(NowMs() + ccSocket_Master_SMTPServer::kIdleLimitMs + 1);
            EXPECT_TRUE(sender->WaitForClose());
            break;
        case End::ListenerGone:
            m_listener.reset();
            break;
        case End::LineTooLong:
            (void)sender->Send(std::string(ccSMTP_Server_Socket::kMaxPartialLine + 1, 'y'));
            EXPECT_TRUE(sender->WaitForClose());
            break;
        }
        if (m_listener) {
            EXPECT_TRUE(WaitForSessions(0));
        }
        EXPECT_TRUE(m_queue.messages.empty());
        EXPECT_TRUE(MessageFiles().empty());
        if (!m_listener)
            OpenListener();
    }
    EXPECT_TRUE(Logged(Text(TextId::RelaySessionIdle, 10)));
    EXPECT_TRUE(Logged("Error in SMTP_Server_Socket! " + TextStart(TextId::RelayLineTooLong)));
}

TEST_F(RelayListenerTest, AQueueThatCannotKeepTheMessageGets451AndNoFileStays)
{
    auto sender = ConnectReady();
    m_queue.fail = true;
    EXPECT_EQ(sender->Command("MAIL FROM:<a@firma.test>"), kOk);
    EXPECT_EQ(sender->Command("RCPT TO:<b@example.org>"), kOk);
    EXPECT_EQ(sender->Command("DATA"), kData);
    EXPECT_TRUE(sender->Send("Subject: eins\r\n\r\nText\r\n"));
    EXPECT_EQ(sender->Command("."), kLocalError) << "never 250 OK for a mail that is not kept";
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_TRUE(Logged("Error in SMTP_Server_Socket! Messages.tmp cannot be written"));
    const std::string received = FormatResourceMessage(TextId::OutgoingMailReceived, "a@firma.test", "", 0);
    EXPECT_FALSE(Logged(received.substr(0, received.find(" an "))));

    // The session goes on: the sender tries again.
    m_queue.fail = false;
    EXPECT_EQ(sender->Command("MAIL FROM:<a@firma.test>"), kOk);
    EXPECT_EQ(sender->Command("RCPT TO:<b@example.org>"), kOk);
    EXPECT_EQ(sender->Command("DATA"), kData);
    EXPECT_TRUE(sender->Send("Subject: eins\r\n\r\nText\r\n"));
    EXPECT_EQ(sender->Command("."), kOk);
    EXPECT_EQ(m_queue.messages.size(), 1u);
}

TEST_F(RelayListenerTest, AnOverlongAddressAndTooManyRecipientsAreRefused)
{
    auto sender = ConnectReady();
    const std::string longest(ccSMTP_Server_Socket::kMaxAddress, 'a');
    EXPECT_EQ(sender->Command("MAIL FROM:<" + longest + "a>"), kSyntax);
    EXPECT_EQ(sender->Command("MAIL FROM:<" + longest + ">"), kOk);
    std::string recipients;
    for (std::size_t i = 0; i < ccSMTP_Server_Socket::kMaxRecipients; ++i)
        recipients += "RCPT TO:<r" + std::to_string(i) + "@example.org>\r\n";
    EXPECT_TRUE(sender->Send(recipients));
    for (std::size_t i = 0; i < ccSMTP_Server_Socket::kMaxRecipients; ++i)
        ASSERT_EQ(sender->ReadLine(), kOk) << i;
    EXPECT_EQ(sender->Command("RCPT TO:<one.more@example.org>"), "452 Too many recipients\r\n");
    EXPECT_EQ(sender->Command("DATA"), kData);
    EXPECT_EQ(sender->Command("."), kOk);
    ASSERT_EQ(m_queue.messages.size(), 1u);
    EXPECT_EQ(m_queue.messages[0]->m_listRecipients.size(), ccSMTP_Server_Socket::kMaxRecipients);
}

// An address is passed on in the relay's own MAIL FROM and RCPT TO: one
// that could end that command early and add another is refused, the state
// stays, and the transaction can go on with a clean address.
TEST_F(RelayListenerTest, AnAddressWithALineEndNulOrBlankIsRefused)
{
    auto sender = ConnectReady();
    const std::string hostile[] = {
        "<a@b.test\nRCPT TO:<victim@example.org>",
        std::string("<a@b.test\0x>", 12),
        "<a@b.test x>",
    };
    for (const std::string& address : hostile) {
        SCOPED_TRACE(address);
        EXPECT_EQ(sender->Command("MAIL FROM:" + address), kSyntax);
    }
    EXPECT_EQ(sender->Command("MAIL FROM:<a@b.test>"), kOk);
    for (const std::string& address : hostile) {
        SCOPED_TRACE(address);
        EXPECT_EQ(sender->Command("RCPT TO:" + address), kSyntax);
    }
    EXPECT_EQ(sender->Command("RCPT TO:<b@example.org>"), kOk);
    EXPECT_EQ(sender->Command("DATA"), kData);
    EXPECT_EQ(sender->Command("."), kOk);
    ASSERT_EQ(m_queue.messages.size(), 1u);
    EXPECT_EQ(m_queue.messages[0]->m_strEnvelopeFrom, "a@b.test");
    EXPECT_EQ(m_queue.messages[0]->m_listRecipients, std::vector<std::string>{"b@example.org"});
}

// The text of one message is bounded: past the bound its file goes at
// once, the rest is read and dropped, "." is answered 552, and the session
// takes the next message as usual.
TEST_F(RelayListenerTest, AMessageLargerThanTheBoundIsRefusedWith552AndLeavesNoFile)
{
    m_listener->m_nMaxMessageBytes = 4 * cMessage::kLineBatchBytes;
    auto sender = ConnectReady();
    EXPECT_EQ(sender->Command("MAIL FROM:<gross@firma.test>"), kOk);
    EXPECT_EQ(sender->Command("RCPT TO:<b@example.org>"), kOk);
    EXPECT_EQ(sender->Command("DATA"), kData);
    const std::string line = std::string(998, 'x') + "\r\n";
    std::string chunk;
    while (chunk.size() < cMessage::kLineBatchBytes)
        chunk += line;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sender->Send(chunk));
    const auto deadline = NowMs() + 5000;
    while (MessageFiles().empty() && NowMs() < deadline)
        (void)ThisThreadPump().SleepAndPump(10);
    ASSERT_EQ(MessageFiles().size(), 1u) << "below the bound the text goes to disk";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sender->Send(chunk));
    EXPECT_EQ(sender->DrainFor(100), "") << "nothing is answered before the dot";
    EXPECT_TRUE(MessageFiles().empty()) << "the partial file goes as soon as the bound is passed";
    EXPECT_EQ(sender->Command("."), "552 Requested mail action aborted: exceeded storage allocation\r\n");
    EXPECT_TRUE(m_queue.messages.empty());
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_TRUE(Logged(TextStart(TextId::RelayMessageTooLarge, "gross@firma.test")));

    EXPECT_EQ(sender->Command("MAIL FROM:<klein@firma.test>"), kOk);
    EXPECT_EQ(sender->Command("RCPT TO:<b@example.org>"), kOk);
    EXPECT_EQ(sender->Command("DATA"), kData);
    EXPECT_TRUE(sender->Send(chunk));
    EXPECT_EQ(sender->Command("."), kOk);
    ASSERT_EQ(m_queue.messages.size(), 1u);
    EXPECT_EQ(FileText(m_queue.messages[0]->GetFileName()), chunk);
}

TEST_F(RelayListenerTest, SessionsBeyondTheLimitAreClosedAtOnce)
{
    std::vector<std::unique_ptr<SmtpSender>> senders;
    for (std::size_t i = 0; i < ccSocket_Master_SMTPServer::kMaxSessions; ++i)
        senders.push_back(Connect());
    SmtpSender extra(m_port);
    EXPECT_TRUE(extra.WaitForClose());
    EXPECT_EQ(m_listener->SessionCount(), ccSocket_Master_SMTPServer::kMaxSessions);
    EXPECT_EQ(senders.back()->Command("NOOP"), kOk);
    senders.front()->Close();
    ASSERT_TRUE(WaitForSessions(ccSocket_Master_SMTPServer::kMaxSessions - 1));
    EXPECT_EQ(Connect()->Command("QUIT"), kBye) << "a place came free";
}

// The listener in front of the service's own queue and relay client: what
// it takes is in the queue file between cycles, in the cycle's queue
// during one, never taken for a stray inbound mail while it arrives, and
// the relay client sends it on.
class RelayHostTest : public RelayListenerTest {
protected:
    RelayHostTest()
    {
        SetMessagePauses([](int) {}, [](int) {});
        m_mail.SetLog(&m_log);
        UseLoopbackRelay(m_config, m_relay.Port());
        m_mail.m_bIdle = true;
        m_listener->m_pQueue = &m_stateQueue;
    }
    ~RelayHostTest() override
    {
        m_listener.reset();
        m_mail.FreeQueue();
        SetMessagePauses(nullptr, nullptr);
    }
    // A session that has sent its text and is about to send the dot.
    std::unique_ptr<SmtpSender> Transaction(const std::string& recipient, const std::string& text)
    {
        auto sender = ConnectReady();
        EXPECT_EQ(sender->Command("MAIL FROM:<chef@firma.test>"), kOk);
        EXPECT_EQ(sender->Command("RCPT TO:<" + recipient + ">"), kOk);
        EXPECT_EQ(sender->Command("DATA"), kData);
        EXPECT_TRUE(sender->Send(text));
        return sender;
    }

    ScriptedSmtpServer m_relay;
    Kavrin_Configuration m_config;
    MailProcessor m_mail{m_config};
    StateRelayQueue m_stateQueue{m_mail.State(), m_mail.Logger()};
};

TEST_F(RelayHostTest, AMailTakenAtAnyTimeIsQueuedOnceAndRelayed)
{
    // A long mail is arriving (its text partly on disk already) when a
    // cycle loads the queue.
    std::string big = "Subject: gross\r\n\r\n";
    while (big.size() < 2 * cMessage::kLineBatchBytes)
        big += std::string(998, 'g') + "\r\n";
    auto arriving = Transaction("gross@example.org", big);
    const auto deadline = NowMs() + 5000;
    while (MessageFiles().empty() && NowMs() < deadline)
        (void)ThisThreadPump().SleepAndPump(10);
    ASSERT_FALSE(MessageFiles().empty());
    m_mail.LoadQueue();
    EXPECT_TRUE(m_mail.State().m_queue.empty()) << "a mail still arriving is no stray";

    // It ends during the cycle: it joins the cycle's queue.
    EXPECT_EQ(arriving->Command("."), kOk);
    ASSERT_EQ(m_mail.State().m_queue.size(), 1u);
    EXPECT_EQ(m_mail.State().m_queue.front()->m_nKind, 1);
    m_mail.SaveQueue();
    m_mail.FreeQueue();

    // Another ends between cycles: it joins the queue file.
    auto later = Transaction("klein@example.org", "Subject: klein\r\n\r\nText\r\n");
    EXPECT_EQ(later->Command("."), kOk);
    EXPECT_FALSE(m_mail.State().IsQueueLoaded());

    // The run loop's relay call sends both.
    m_mail.CheckOutgoingQueue(false);
    ASSERT_TRUE(m_relay.WaitForConversations(1));
    const auto sent = m_relay.Delivered();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].accepted, std::vector<std::string>{"gross@example.org"});
    EXPECT_EQ(sent[0].data.compare(0, big.size(), big), 0) << "the long mail arrived whole";
    EXPECT_EQ(sent[1].accepted, std::vector<std::string>{"klein@example.org"});
    EXPECT_EQ(sent[1].data.rfind("Subject: klein\r\n\r\nText\r\n", 0), 0u);
    EXPECT_TRUE(MessageFiles().empty()) << "sent mail leaves no file";
}

} // namespace
} // namespace kavrin::test
