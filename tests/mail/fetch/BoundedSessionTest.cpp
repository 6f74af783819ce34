// A mailbox session against servers that pass its bounds: listings and
// untagged replies without end, a message longer than announced, a
// literal larger than the message, a session that runs out of time, and a
// disk that cannot take the message. Each fails that session only, with a
// text that names the bound, and nothing more is deleted on the server.
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"

#include "mail/fetch/SessionBounds.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;




class BoundedSession : public FetchFixture {
protected:
    // What the client sent after the listing: never a deletion.
    static void ExpectNothingDeleted(const ScriptedLineServer& server)
    {
        const std::string sent = server.Received();
        EXPECT_EQ(sent.find("\nDELE "), std::string::npos) << sent.substr(0, 300);
        EXPECT_EQ(sent.find("STORE"), std::string::npos) << sent.substr(0, 300);
        EXPECT_EQ(sent.find("EXPUNGE"), std::string::npos) << sent.substr(0, 300);
    }
};

TEST_F(BoundedSession, ServersThatSendWithoutEndFailTheirSessionAtTheBound)
{
    struct Case {
        std::string name;
        Script script;
        bool imap;
        std::string logged; // the start of the failure text
        std::string orLogged = {}; // another one that says the same, if any
    };
    std::vector<Case> cases;
    {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n").SendEndlessly("1 a-unique-id-that-never-ends\r\n");
        cases.push_back({"UIDL", s, false,
                         kFailed + Text(TextId::ReplyTooLong, "UIDL", 2000000, 268435456)});
    }
    {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n").SendEndlessly("1 10\r\n");
        cases.push_back({"LIST", s, false,
                         kFailed + Text(TextId::ReplyTooLong, "LIST", 2000000, 268435456)});
    }
    {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 100\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\nSubject: endless\r\n\r\n").SendEndlessly(std::string(70, 'x') + "\r\n");
        cases.push_back({"RETR", s, false,
                         kFailed + Text(TextId::MessageLargerThanAnnounced, 1048776, 100)});
    }
    {
        Script s = ImapLogin();
        s.ExpectLine("3cc SEARCH UNDELETED").SendEndlessly("* 1 EXISTS\r\n");
        cases.push_back({"untagged", s, true, kImapFailed + Text(TextId::ReplyTooLong, "SEARCH", 10000, 268435456)});
    }
    {
        // The flood begins with the greeting, before any command: the lines
        // are dropped before the first one (or, when they come later, are
        // counted as the untagged replies to it).
        Script s;
        s.SendEndlessly("* OK IMAP ready\r\n");
        cases.push_back({"unasked", s, true, kImapFailed + Text(TextId::TooManyUnaskedLines, 10000),
                         kImapFailed + Text(TextId::ReplyTooLong, Text(TextId::UntaggedReplies), 10000, 268435456)});
    }
    {
        Script s = ImapLogin();
        s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
        s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").SendEndlessly("* 1 FETCH (FLAGS (\\Seen))\r\n");
        cases.push_back({"FETCH flood", s, true, kImapFailed + Text(TextId::ReplyTooLong, "FETCH", 10003, 1048832)});
    }
    {
        // A literal far larger than the size announced: not a byte of it is taken.
        Script s = ImapLogin();
        s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
        s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 1000)\r\n4cc OK\r\n");
        s.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])").Send("* 1 FETCH (BODY[] {2000000000}\r\n");
        s.SendEndlessly(std::string(70, 'x') + "\r\n");
        cases.push_back({"literal", s, true,
                         kImapFailed + Text(TextId::MessageLargerThanAnnounced, 1050576, 1000)});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.lines.clear();
        ScriptedLineServer server(c.script);
        Fetch(Account(server.Port(), c.imap));
        // Ended by the bound the log names (lines, bytes), not by the time
        // a loaded machine takes to read up to it.
        EXPECT_TRUE(LoggedStart(c.logged) || (!c.orLogged.empty() && LoggedStart(c.orLogged))) << LogText();
        EXPECT_TRUE(m_state.m_queue.empty());
        EXPECT_TRUE(MessageFilesOnDisk().empty());
        server.Stop();
        ExpectNothingDeleted(server);
    }
}

TEST_F(BoundedSession, AMessagePastItsBoundFailsAloneAndIsFetchedAgainNextCycle)
{
    // Message 2 announces 100 (IMAP: 1000) bytes and brings more than its
    // bound. It is read to its end and dropped, logged once with its number;
    // messages 1 and 3 are fetched and deleted, 2 stays on the server and
    // is asked for again in the next session.
    std::string tooMuch;
    while (tooMuch.size() < 1100000)
        tooMuch += std::string(70, 'z') + "\r\n";
    const std::string one = "Subject: one\r\n";
    const std::string three = "Subject: three\r\n";
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        Script first;
        Script second;
        std::string logged;
        if (!imap) {
            first = Pop3Login();
            first.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
            first.ExpectLine("LIST").Send("+OK\r\n1 20\r\n2 100\r\n3 20\r\n.\r\n");
            first.ExpectLine("RETR 1").Send("+OK\r\n" + one + ".\r\n");
            first.ExpectLine("RETR 2").Send("+OK\r\nSubject: too big\r\n\r\n" + tooMuch + ".\r\n");
            first.ExpectLine("RETR 3").Send("+OK\r\n" + three + ".\r\n");
            first.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("DELE 3").Send("+OK\r\n");
            first.ExpectLine("QUIT").Send("+OK\r\n").Close();
            second = Pop3Login();
            second.ExpectLine("UIDL").Send("+OK\r\n1 b\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 100\r\n.\r\n");
            second.ExpectLine("RETR 1").Send("+OK\r\nSubject: two\r\n.\r\n");
            second.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
            logged = kFailed + Text(TextId::MessageLargerThanAnnounced, 1048776, 100)
                     + " [Message 2, ";
        } else {
            first = ImapLogin();
            first.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 3 2 1\r\n3cc OK\r\n");
            first.ExpectLine("4cc FETCH 3,2,1 (UID RFC822.SIZE)")
                .Send("* 1 FETCH (UID 11 RFC822.SIZE 20)\r\n* 2 FETCH (UID 12 RFC822.SIZE 1000)\r\n"
                      "* 3 FETCH (UID 13 RFC822.SIZE 20)\r\n4cc OK\r\n");
            first.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])").Send(BodyReply(1, one, "kavrin5cc"));
            first.ExpectLine("kavrin6cc FETCH 2 (BODY.PEEK[])").Send(BodyReply(2, tooMuch, "kavrin6cc"));
            first.ExpectLine("kavrin7cc FETCH 3 (BODY.PEEK[])").Send(BodyReply(3, three, "kavrin7cc"));
            first.ExpectLine("8cc STORE 1 +FLAGS (\\Seen \\Deleted)").Send("8cc OK\r\n");
            first.ExpectLine("9cc STORE 3 +FLAGS (\\Seen \\Deleted)").Send("9cc OK\r\n");
            first.ExpectLine("10cc EXPUNGE").Send("10cc OK\r\n").ExpectLine("11cc LOGOUT").Send("* BYE\r\n").Close();
            second = ImapLogin();
            second.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
            second.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 12 RFC822.SIZE 1000)\r\n4cc OK\r\n");
            second.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])").Send(BodyReply(1, "Subject: two\r\n", "kavrin5cc"));
            second.ExpectLine("6cc STORE 1 +FLAGS (\\Seen \\Deleted)").Send("6cc OK\r\n");
            second.ExpectLine("7cc EXPUNGE").Send("7cc OK\r\n").ExpectLine("8cc LOGOUT").Send("* BYE\r\n").Close();
            logged = kImapFailed + Text(TextId::MessageLargerThanAnnounced, 1050576, 1000)
                     + " [Message 2, ";
        }
        ScriptedLineServer server({first, second}, ScriptedLineServer::Options{});
        m_log.lines.clear();
        Fetch(Account(server.Port(), imap));
        const std::string& failed = imap ? kImapFailed : kFailed;
        EXPECT_EQ(std::count_if(m_log.lines.begin(), m_log.lines.end(),
                                [&failed](const std::string& l) { return l.rfind(failed, 0) == 0; }),
                  1)
            << LogText();
        EXPECT_TRUE(LoggedStart(logged)) << LogText();
        EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{one, three}));
        EXPECT_EQ(MessageFilesOnDisk().size(), 2u);

        Fetch(Account(server.Port(), imap));
        EXPECT_TRUE(server.WaitForConversations(2));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
        EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{one, three, "Subject: two\r\n"}));
        for (const auto& message : m_state.m_queue)
            message->RemoveFile();
        m_state.FreeQueue();
        m_state.m_uidList.clear();
    }
}

TEST_F(BoundedSession, PastItsTimeTheSessionFetchesNoFurtherMessageAndDeletesWhatItGot)
{
    // Time-out 1 s: no further message after 10 s, the session ends at 12 s.
    // The first message drips in, a line every 200 ms (well within the
    // time-out), until 10.2 s have passed since the session's first command,
    // so the second is left for the next cycle. The session's clock starts
    // before it sends that command: when the message ends, the session is
    // past its 10 s however late the machine ran either side.
    using Clock = std::chrono::steady_clock;
    const auto userAt = std::make_shared<std::atomic<Clock::rep>>(0);
    Script s;
    s.Send("+OK ready\r\n").ExpectLine("USER joe").Then([userAt](ScriptedLineServer::Session&) {
        *userAt = Clock::now().time_since_epoch().count();
        return true;
    });
    s.Send("+OK\r\n").ExpectLine("PASS secret").Send("+OK logged in\r\n");
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 300\r\n2 20\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: slow\r\n\r\n");
    s.Then([userAt](ScriptedLineServer::Session& session) {
        const auto until = Clock::time_point(Clock::duration(userAt->load())) + std::chrono::milliseconds(10200);
        for (int line = 0; Clock::now() < until; ++line)
            if (!session.Stall(200) || !session.Send("line " + std::to_string(line) + "\r\n"))
                return false;
        return true;
    });
    s.Send(".\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), false, 1));
    EXPECT_TRUE(server.WaitForConversations(1));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    EXPECT_TRUE(Logged(Text(TextId::SessionSoftLimitReached, 10)))
        << LogText();
    ASSERT_EQ(QueuedFiles().size(), 1u);
    EXPECT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe! a\r\n"});
}

// A big mailbox on a slow server: with a time-out of 1 s the session may
// take 12 s, and the server needs more than that to list its 20,000
// messages, every line well within the time-out. The listing earns time
// with its lines; once it is complete, the messages get the session's
// whole time. A server that trickles a listing without end is still cut.
TEST_F(BoundedSession, ASlowListingThatCompletesLeavesTheMessagesTheirTime)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBlocks = 100;
    constexpr int kLinesPerBlock = 200;
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n").Then([](ScriptedLineServer::Session& session) {
        // A block every 140 ms: 14 s for the listing, however the machine runs.
        const auto started = Clock::now();
        for (int block = 0; block < kBlocks; ++block) {
            std::string text;
            for (int n = block * kLinesPerBlock + 1; n <= (block + 1) * kLinesPerBlock; ++n)
                text += std::to_string(n) + " id-" + std::to_string(n) + "\r\n";
            const auto due = started + std::chrono::milliseconds(140 * (block + 1));
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (!session.Send(text) || (wait > 0 && !session.Stall(static_cast<int>(wait))))
                return false;
        }
        return session.Send(".\r\n");
    });
    s.ExpectLine("LIST").Then([](ScriptedLineServer::Session& session) {
        std::string text = "+OK\r\n";
        for (int n = 1; n <= kBlocks * kLinesPerBlock; ++n)
            text += std::to_string(n) + " 20\r\n";
        return session.Send(text + ".\r\n");
    });
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: first\r\n.\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    m_config.maxnrinonepass = 1;
    const auto started = Clock::now();
    Fetch(Account(server.Port(), false, 1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    EXPECT_TRUE(server.WaitForConversations(1));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    EXPECT_GE(seconds, 13) << "the listing did not outlast the session's time";
    EXPECT_FALSE(LoggedStart(kFailed)) << LogText();
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: first\r\n"});

    // One line every 500 ms, never an end: cut at the bound, which these
    // few lines hardly raise.
    Script trickle = Pop3Login();
    trickle.ExpectLine("UIDL").Send("+OK\r\n").SendEvery("1 id\r\n", 500);
    ScriptedLineServer trickling(trickle);
    m_log.lines.clear();
    Fetch(Account(trickling.Port(), false, 1));
    EXPECT_TRUE(LoggedStart(kFailed + TextStart(TextId::ListingTimeLimitPassed, 12))) << LogText();
}

TEST_F(BoundedSession, ADiskThatCannotTakeTheMessageFailsTheSessionNotTheQueue)
{
    std::string big = "Subject: big\r\n\r\n";
    while (big.size() < 3u * cMessage::kLineBatchBytes / 2)
        big += std::string(70, 'y') + "\r\n";
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 20\r\n2 " + std::to_string(big.size()) + "\r\n3 20\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: small\r\n.\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\n" + big + ".\r\n");
    // No third message, no deletion: the session ends.
    s.ExpectLine("QUIT").Close();
    ScriptedLineServer server(s);
    {
        // A file may grow to 512 KB here, as if the disk were full beyond it.
        const FileSizeLimit limit(512 << 10);
        Fetch(Account(server.Port()));
    }
    EXPECT_TRUE(server.WaitForConversations(1));
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    EXPECT_TRUE(LoggedStart(kFailed)) << LogText();
    // The message that arrived whole stays queued, and the queue file says so.
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: small\r\n"});
    EXPECT_EQ(MessageFilesOnDisk().size(), 1u) << "the cut file is gone";
    std::ifstream queue("Messages.tmp", std::ios::binary);
    const std::string saved(std::istreambuf_iterator<char>(queue), {});
    EXPECT_NE(saved.find(m_state.m_queue.front()->GetFileName()), std::string::npos);
}

} // namespace
} // namespace kavrin::test
