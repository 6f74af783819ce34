// The POP3 session against a scripted server: the paths a real server
// seldom takes (no UIDL, odd listings, stalls and closes in the middle of a
// message, refused commands), the exact commands sent, and what ends up in
// the queue, the UID list and the log.
#include "core/config/SettingValues.h"
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/FreeLoopbackPorts.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"

#include "core/FormatResourceMessage.h"
#include "core/config/DisRule.h"
#include "platform/LocalAddresses.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

const std::string kTimeout = "Wartezeitüberschreitung bei Warten auf Antwort vom Host.";
const std::string kClosed = "Verbindung wurde unerwartet geschlossen!";


class Pop3Session : public FetchFixture {
protected:
    void ExpectCleanConversation(ScriptedLineServer& server)
    {
        EXPECT_TRUE(server.WaitForConversations(1));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    }
};

TEST_F(Pop3Session, WithoutUidlEveryMessageComesFromListAndNoUidIsRecorded)
{
    for (const int mode : {kLeaveMailDelete, kLeaveMailKeep, kLeaveMailKeepDays}) {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("-ERR command not supported\r\n");
        s.ExpectLine("LIST").Send("+OK 2 messages\r\n1 20\r\n2 30\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\nSubject: one\r\n\r\nbody one\r\n.\r\n");
        s.ExpectLine("RETR 2").Send("+OK\r\nSubject: two\r\n\r\n..dotted\r\n.\r\n");
        if (mode != kLeaveMailKeep)
            s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("DELE 2").Send("+OK\r\n");
        s.ExpectLine("QUIT").Send("+OK bye\r\n").Close();
        ScriptedLineServer server(s);
        auto account = Account(server.Port());
        account.Leave_Mail_on_Host = mode;
        account.Leave_Mail_on_Host_days = 5;
        Fetch(account);
        ExpectCleanConversation(server);

        EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: one\r\n\r\nbody one\r\n",
                                                           "Subject: two\r\n\r\n..dotted\r\n"}))
            << "mode " << mode;
        EXPECT_TRUE(m_state.m_uidList.empty());
        EXPECT_TRUE(Logged("Hole Mail von joe/127.0.0.1 [127.0.0.1]...")) << LogText();
        EXPECT_TRUE(Logged("2 Emails auf dem Server gefunden, davon 0 bereits geladen.")) << LogText();
        EXPECT_TRUE(Logged("Lese Message 1 (20 bytes)\n")) << LogText();
        EXPECT_TRUE(Logged("Lese Message 2 (30 bytes)\n")) << LogText();
        EXPECT_EQ(Logged("Lösche Mail auf dem Host."), mode != kLeaveMailKeep);
        m_app.FreeQueue();
        m_log.lines.clear();
    }
}

TEST_F(Pop3Session, KeysAreByteExactAndAMessageOnlyListSuppressesEveryKey)
{
    {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n3 abc\r\n.\r\n");
        s.ExpectLine("LIST").Send("+OK\r\n3 10\r\n.\r\n");
        s.ExpectLine("RETR 3").Send("+OK\r\nSubject: s\r\n.\r\n");
        s.ExpectLine("DELE 3").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        EXPECT_EQ(UidKeys(), (std::vector<std::string>{"127.0.0.1!joe! abc\r\n"}));
    }
    m_state.m_uidList.clear();
    {
        // LIST names a message that UIDL did not: nothing of the session is
        // recorded, also not the messages that had keys.
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 aaa\r\n.\r\n");
        s.ExpectLine("LIST").Send("+OK\r\n1 10\r\n2 12\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\nSubject: a\r\n.\r\n");
        s.ExpectLine("RETR 2").Send("+OK\r\nSubject: b\r\n.\r\n");
        s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("DELE 2").Send("+OK\r\n");
        s.ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        EXPECT_TRUE(m_state.m_uidList.empty());
        EXPECT_EQ(QueuedFiles().size(), 3u);
    }
}

// UIDL lines LIST does not hold name no message: garbage, numbers below 1
// and numbers LIST never named (one of them with the id of a message
// downloaded before). Each is passed over, all of them in one log line, and
// no command goes to any of their numbers.
TEST_F(Pop3Session, UidlLinesThatListDoesNotHoldArePassedOverInOneLogLine)
{
    m_state.m_uidList.emplace_back("127.0.0.1!joe! known\r\n", static_cast<int64_t>(std::time(nullptr)) - 60);
    std::string garbage;
    for (int n = 0; n < 1000; ++n)
        garbage += "garbage line " + std::to_string(n) + "\r\n";
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n" + garbage + "0 zero\r\n-3 negative\r\n7 seven\r\n9 known\r\n2 b\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 10\r\n2 20\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: a\r\n.\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\nSubject: b\r\n.\r\n");
    s.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    auto account = Account(server.Port());
    account.Leave_Mail_on_Host = kLeaveMailKeep;
    Fetch(account);
    ExpectCleanConversation(server);

    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: a\r\n", "Subject: b\r\n"}));
    EXPECT_TRUE(Logged(Text(TextId::MailsOnServer, 2, 0))) << LogText();
    EXPECT_TRUE(Logged(Text(TextId::UnsizedMailsPassedOver, 1004, "UIDL"))) << LogText();
    EXPECT_EQ(std::count_if(m_log.lines.begin(), m_log.lines.end(),
                            [](const std::string& line) { return line.find("Auflistung des Servers") != std::string::npos; }),
              1);
    EXPECT_FALSE(LoggedStart("Lese Message 0")) << LogText();
}

TEST_F(Pop3Session, KnownKeyInModeZeroIsDeletedFirstAndNeverFetchedAgain)
{
    // "a" was stored by an earlier session that failed before its DELE (or
    // whose DELE failed). It is deleted before anything new is fetched, so
    // the stall at "c" (which ends this session too) cannot keep it on the
    // server for one more fetch; "b", new, is recorded but not deleted.
    const auto before = static_cast<int64_t>(std::time(nullptr)) - 3600;
    m_state.m_uidList.emplace_back("127.0.0.1!joe! a\r\n", before);
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 10\r\n2 10\r\n3 10\r\n.\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\nSubject: b\r\n.\r\n");
    s.ExpectLine("RETR 3").Send("+OK\r\nSubject: c\r\n");
    s.ReadTimeout(30000).ExpectLine("QUIT").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), false, 1));
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged("3 Emails auf dem Server gefunden, davon 1 bereits geladen.")) << LogText();
    EXPECT_TRUE(Logged("Lösche Mail auf dem Host.")) << LogText();
    EXPECT_FALSE(LoggedStart("Lese Message 1")) << LogText();
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: b\r\n"});
    EXPECT_EQ(UidKeys(), (std::vector<std::string>{"127.0.0.1!joe! a\r\n", "127.0.0.1!joe! b\r\n"}));
    EXPECT_TRUE(m_state.m_uidList.front().m_bDeleteRequested);
    EXPECT_FALSE(m_state.m_uidList.back().m_bDeleteRequested);
}

TEST_F(Pop3Session, MaxPerPassLimitsFetchAndDeletion)
{
    for (const int limit : {2, 0}) {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n.\r\n");
        s.ExpectLine("LIST").Send("+OK\r\n1 9\r\n2 9\r\n3 9\r\n4 9\r\n5 9\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\nSubject: 1\r\n.\r\n");
        if (limit == 2)
            s.ExpectLine("RETR 2").Send("+OK\r\nSubject: 2\r\n.\r\n");
        s.ExpectLine("DELE 1").Send("+OK\r\n");
        if (limit == 2)
            s.ExpectLine("DELE 2").Send("+OK\r\n");
        s.ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        m_config.maxnrinonepass = limit;
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        EXPECT_EQ(m_state.m_queue.size(), limit == 2 ? 2u : 1u);
        m_app.FreeQueue();
        m_state.m_uidList.clear();
    }
}

TEST_F(Pop3Session, FirstLineThatIsNoHeaderFieldBecomesReceived)
{
    struct Case {
        std::string served; // after "+OK" CR LF, up to the "." line
        std::string stored;
    };
    const Case cases[] = {
        {"From joe@example.com Mon Jan  1 10:00:00 2024\r\nSubject: s\r\n",
         "Received: From joe@example.com Mon Jan  1 10:00:00 2024\r\nSubject: s\r\n"},
        {"Subject: plain\r\n\r\nbody\r\n", "Subject: plain\r\n\r\nbody\r\n"},
        {"no header here\r\n", "Received: no header here\r\n"},
        // The first line alone decides, though the lines after it come with it.
        {"no-field-here\r\nSubject: s\r\n", "Received: no-field-here\r\nSubject: s\r\n"},
        // A first line with a leading (doubled) dot keeps the right content.
        {"..odd: start\r\n", "Received: .odd: start\r\n"},
    };
    for (const auto& c : cases) {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 10\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\n" + c.served + ".\r\n");
        s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        EXPECT_EQ(QueuedFiles(), std::vector<std::string>{c.stored});
        m_app.FreeQueue();
        m_state.m_uidList.clear(); // each case's "a" is a new mail
    }
}

TEST_F(Pop3Session, EmptyMessageCompletesAtOnce)
{
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 0\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\n.\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), false, 30));
    ExpectCleanConversation(server);
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{""});
    EXPECT_EQ(MessageFilesOnDisk().size(), 1u);
    EXPECT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe! a\r\n"});
}

TEST_F(Pop3Session, AMessageHasNoMsgFileUntilItIsComplete)
{
    // Large enough for a batch to reach the disk while the rest is awaited.
    std::string half = "Subject: big\r\n\r\n";
    while (half.size() < 3 * cMessage::kLineBatchBytes / 2)
        half.append(76, 'x').append("\r\n");
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 3000000\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\n" + half);
    s.Then([this](ScriptedLineServer::Session& session) {
        std::vector<std::string> files;
        for (int i = 0; i < 1000 && files.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            files = MessageFilesOnDisk();
        }
        if (files.size() != 1 || !files.front().ends_with(".msg.part"))
            session.Fail("while the mail arrives: " + (files.empty() ? std::string("no file") : files.front()));
        return true;
    });
    s.Send("last line\r\n.\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);
    ASSERT_EQ(QueuedFiles(), std::vector<std::string>{half + "last line\r\n"});
    EXPECT_EQ(MessageFilesOnDisk(), std::vector<std::string>{m_state.m_queue.front()->GetFileName()});
}

TEST_F(Pop3Session, StallInsideAMessageCostsOneTimeOutAndEndsTheSession)
{
    // The first message stops after a ")" line: it is not complete, so it
    // is dropped without a trace and fetched again next time. A server that
    // stalled is asked nothing more (the next RETR would only wait once
    // again): QUIT follows at once, and what was fetched stays queued.
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 20\r\n2 40\r\n3 20\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: one\r\n.\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\nSubject: x\r\n\r\npartial line\r\n)\r\n");
    s.ExpectLine("QUIT").Close();
    ScriptedLineServer server(s);
    m_config.Enable_Eventlog = true;
    Fetch(Account(server.Port(), false, 2));
    // The script holds the one time-out: after it the session asks for no
    // further message (no "RETR 3" before the QUIT) and waits no more.
    ExpectCleanConversation(server);

    EXPECT_TRUE(Logged(kFailed + kTimeout + " [Message 2, 31 bytes, ')']")) << LogText();
    EXPECT_EQ(std::count_if(m_log.lines.begin(), m_log.lines.end(),
                            [](const std::string& l) { return l.rfind(kFailed, 0) == 0; }),
              1)
        << LogText();
    EXPECT_EQ(m_eventWarnings, std::vector<std::string>{kFailed + kTimeout});
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: one\r\n"});
    EXPECT_EQ(MessageFilesOnDisk().size(), 1u);
    EXPECT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe! a\r\n"});
}

TEST_F(Pop3Session, CloseInsideAMessageFailsItAndEndsTheSession)
{
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 40\r\n2 20\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: x\r\n\r\n)\r\npart").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);

    // Logged once, with the message's number.
    EXPECT_EQ(std::vector<std::string>(m_log.lines.end() - 1, m_log.lines.end()),
              std::vector<std::string>{kFailed + kClosed + " [Message 1, 21 bytes, 'part']"})
        << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_TRUE(MessageFilesOnDisk().empty());
    EXPECT_TRUE(UidKeys().empty()); // only its failure is counted
    EXPECT_TRUE(std::filesystem::exists("Messages.tmp")); // a failed session saves the queue
}

TEST_F(Pop3Session, CloseAfterAWholeLineNamesThatLineInTheFailureText)
{
    // The server closes while the session waits for the next line: the
    // failure text still quotes the last line that did arrive.
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 40\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: x\r\n\r\nlast whole line\r\n").Stall(300).Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged(kFailed + kClosed + " [Message 1, 31 bytes, 'last whole line']")) << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_TRUE(MessageFilesOnDisk().empty());
    EXPECT_TRUE(UidKeys().empty()); // only its failure is counted
}

TEST_F(Pop3Session, RefusedRetrEndsTheSessionWithoutDeleting)
{
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 9\r\n2 9\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: 1\r\n.\r\n");
    s.ExpectLine("RETR 2").Send("-ERR message locked\r\n");
    s.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged(kFailed
                       + "POP3 Kommunikationsfehler bei  RETR Kommando. Fehlermeldung von POP3 Host: -ERR message locked"))
        << LogText();
    EXPECT_EQ(m_state.m_queue.size(), 1u);
    EXPECT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe! a\r\n"});
    EXPECT_TRUE(std::filesystem::exists("Messages.tmp"));
}

TEST_F(Pop3Session, ARefusedDeleIsLoggedOnceAndPassedOverAndNewMailStillComes)
{
    // "a" was fetched by an earlier session (listed with the size it had
    // then), so it goes first; the server refuses to delete it, and later
    // "b" too. Each refusal is one log line; neither ends the session, so
    // the new mail is fetched and "c" is still deleted.
    m_state.m_uidList.emplace_back("127.0.0.1!joe! a\r\n", static_cast<int64_t>(std::time(nullptr)) - 3600);
    m_state.m_uidList.back().m_nSize = 9;
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 9\r\n2 9\r\n3 9\r\n.\r\n");
    s.ExpectLine("DELE 1").Send("-ERR [IN-USE] locked\r\n");
    for (const char* n : {"2", "3"})
        s.ExpectLine(std::string("RETR ") + n).Send("+OK\r\nSubject: m\r\n.\r\n");
    s.ExpectLine("DELE 2").Send("-ERR no\r\n").ExpectLine("DELE 3").Send("+OK\r\n");
    s.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);
    const std::string refused = "POP3 Kommunikationsfehler bei DELE Kommando. Fehlermeldung von POP3 Host: ";
    for (const std::string reply : {"-ERR [IN-USE] locked", "-ERR no"})
        EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), refused + reply), 1) << LogText();
    EXPECT_FALSE(LoggedStart(kFailed)) << LogText();
    EXPECT_EQ(m_state.m_queue.size(), 2u);
    EXPECT_EQ(UidKeys(), (std::vector<std::string>{"127.0.0.1!joe! a\r\n", "127.0.0.1!joe! b\r\n",
                                                   "127.0.0.1!joe! c\r\n"}));
}

// A server may give the id of a deleted message to a new one. A known id
// is deleted unfetched only while it names the message that was stored:
// listed with the size it had then, and not deleted since by a session
// whose QUIT the server answered. A list of an older version knows no
// size; its word is taken.
TEST_F(Pop3Session, AKnownIdIsDeletedUnfetchedOnlyWhileItNamesTheStoredMessage)
{
    struct Case {
        int storedSize;
        bool deletedAtQuit;
        int listedSize;
        bool fetched;
    };
    const Case cases[] = {
        {9, false, 9, false},
        {9, false, 12, true},
        {9, true, 9, true},
        {-1, false, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.storedSize << (c.deletedAtQuit ? " deleted" : "")
                                        << ", listed " << c.listedSize);
        m_app.FreeQueue();
        m_state.m_uidList.clear();
        m_state.m_uidList.emplace_back("127.0.0.1!joe! a\r\n", static_cast<int64_t>(std::time(nullptr)) - 3600);
        m_state.m_uidList.back().m_nSize = c.storedSize;
        m_state.m_uidList.back().m_bDeletedAtQuit = c.deletedAtQuit;
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n");
        s.ExpectLine("LIST").Send("+OK\r\n1 " + std::to_string(c.listedSize) + "\r\n.\r\n");
        if (c.fetched)
            s.ExpectLine("RETR 1").Send("+OK\r\nSubject: new\r\n.\r\n");
        s.ExpectLine("DELE 1").Send("+OK\r\n");
        s.ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        EXPECT_EQ(QueuedFiles(), c.fetched ? std::vector<std::string>{"Subject: new\r\n"} : std::vector<std::string>{});
        // One entry for the id, the latest message's.
        ASSERT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe! a\r\n"});
        EXPECT_EQ(m_state.m_uidList.front().m_nSize, c.fetched ? c.listedSize : c.storedSize);
        EXPECT_TRUE(m_state.m_uidList.front().m_bDeletedAtQuit);
    }
}

// What the first session learns reaches the list on disk at once, and a
// restarted service reads it: a deletion that the server confirmed with
// its answer to QUIT frees the id, one that it did not leaves the message
// known (a POP3 server deletes nothing without that answer).
TEST_F(Pop3Session, ADeletionCountsAsDoneOnlyWhenTheServerAnsweredQuit)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "QUIT answered" : "QUIT not answered");
        m_app.FreeQueue();
        m_state.m_uidList.clear();
        std::filesystem::remove("msguids.tmp");
        Script first = Pop3Login();
        first.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 9\r\n.\r\n");
        first.ExpectLine("RETR 1").Send("+OK\r\nSubject: one\r\n.\r\n").ExpectLine("DELE 1").Send("+OK\r\n");
        first.ExpectLine("QUIT");
        if (answered)
            first.Send("+OK bye\r\n");
        first.Close();
        {
            ScriptedLineServer server(first);
            Fetch(Account(server.Port()));
            ExpectCleanConversation(server);
        }
        m_app.FreeUidList();
        m_app.LoadUidList();

        Script second = Pop3Login();
        second.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 9\r\n.\r\n");
        if (answered)
            second.ExpectLine("RETR 1").Send("+OK\r\nSubject: two\r\n.\r\n");
        second.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(second);
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        EXPECT_EQ(QueuedFiles(), answered ? (std::vector<std::string>{"Subject: one\r\n", "Subject: two\r\n"})
                                          : std::vector<std::string>{"Subject: one\r\n"});
    }
}

// Mail 3 of 5 stalls in every session. Three sessions in a row fail at
// it; from then on it is left on the server with one log line a session,
// and the mails behind it come. The count is on disk after each session,
// so a restart in between does not start it again.
TEST_F(Pop3Session, AMailThatFailsThreeSessionsInARowIsLeftAndTheMailsBehindItCome)
{
    const auto left = [&](int failures) {
        return std::count(m_log.lines.begin(), m_log.lines.end(),
                          "Mail 3 wird erst nach allen anderen abgerufen: ihr Abruf schlug in " + std::to_string(failures)
                              + " Sitzungen nacheinander fehl. Die Mails danach werden vorher abgerufen.");
    };
    // `stalls`: the server stalls inside mail 3, asked after `fetched`.
    const auto session = [&](bool stalls, const std::vector<int>& fetched) {
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 m1\r\n2 m2\r\n3 m3\r\n4 m4\r\n5 m5\r\n.\r\n");
        s.ExpectLine("LIST").Send("+OK\r\n1 20\r\n2 20\r\n3 20\r\n4 20\r\n5 20\r\n.\r\n");
        for (const int n : fetched)
            s.ExpectLine("RETR " + std::to_string(n)).Send("+OK\r\nSubject: " + std::to_string(n) + "\r\n.\r\n");
        if (stalls) // the goodbye of a failed session waits for no answer
            s.ExpectLine("RETR 3").Send("+OK\r\nSubject: 3\r\n\r\nhalf of it\r\n").ReadTimeout(30000).ExpectLine("QUIT");
        else
            s.ExpectLine("QUIT").Send("+OK\r\n");
        s.Close();
        ScriptedLineServer server(s);
        auto account = Account(server.Port(), false, 1);
        account.Leave_Mail_on_Host = kLeaveMailKeep;
        m_log.lines.clear();
        Fetch(account);
        ExpectCleanConversation(server);
        // A restarted service: the lists as the disk has them.
        m_app.FreeUidList();
        m_app.LoadUidList();
    };
    session(true, {1, 2});
    session(true, {});
    session(true, {});
    EXPECT_EQ(left(3), 0) << LogText();
    // Mail 3 is asked for after the others: they are fetched, it fails alone.
    session(true, {4, 5});
    EXPECT_EQ(left(3), 1) << LogText();
    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: 1\r\n", "Subject: 2\r\n", "Subject: 4\r\n",
                                                       "Subject: 5\r\n"}));
    EXPECT_EQ(UidKeys(), (std::vector<std::string>{"127.0.0.1!joe! m1\r\n", "127.0.0.1!joe! m2\r\n",
                                                   "127.0.0.1!joe! m4\r\n", "127.0.0.1!joe! m5\r\n"}));
    // Once the server hands it out whole it is fetched like any other.
    session(false, {3});
    EXPECT_EQ(left(4), 1) << LogText();
    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: 1\r\n", "Subject: 2\r\n", "Subject: 4\r\n",
                                                       "Subject: 5\r\n", "Subject: 3\r\n"}));
    session(false, {});
    EXPECT_EQ(left(4) + left(5), 0) << LogText();
}

TEST_F(Pop3Session, RefusedLoginSteps)
{
    struct Case {
        Script script;
        std::string logged;
        // A refused login names the user tried, the server and the port.
        bool login = true;
    };
    Script greeting;
    greeting.Send("-ERR go away\r\n").ExpectLine("QUIT").Close();
    Script garbage;
    garbage.Send("SSH-2.0-OpenSSH_9.2\r\n").ExpectLine("QUIT").Close();
    Script user;
    user.Send("+OK\r\n").ExpectLine("USER joe").Send("-ERR who?\r\n").ExpectLine("QUIT").Close();
    Script pass;
    pass.Send("+OK\r\n").ExpectLine("USER joe").Send("+OK\r\n").ExpectLine("PASS secret");
    pass.Send("-ERR [AUTH] wrong\r\n").ExpectLine("QUIT").Close();
    // The server's reasons to refuse a login for now (RFC 2449 response
    // codes), which are no wrong password.
    const auto passRefused = [](const std::string& reply) {
        Script s;
        s.Send("+OK\r\n").ExpectLine("USER joe").Send("+OK\r\n").ExpectLine("PASS secret");
        s.Send(reply).ExpectLine("QUIT").Close();
        return s;
    };
    Script userDelayed;
    userDelayed.Send("+OK\r\n").ExpectLine("USER joe").Send("-ERR [LOGIN-DELAY] wait a minute\r\n");
    userDelayed.ExpectLine("QUIT").Close();
    const std::string delay = "POP3 Host verlangt eine Wartezeit vor der nächsten Anmeldung - erneuter Versuch im "
                              "nächsten Zyklus. Fehlermeldung von POP3 Host: ";
    const std::string inUse = "Postfach wird auf dem POP3 Host gerade von einem anderen Programm benutzt - erneuter "
                              "Versuch im nächsten Zyklus. Fehlermeldung von POP3 Host: ";
    const std::string wrong = "Passwort wurde von POP3 Host nicht anerkannt. Fehlermeldung von POP3 Host: ";
    // RFC 3206: the server's own trouble, passing or lasting.
    const std::string sysTemp = "POP3 Host meldet eine vorübergehende Störung auf seiner Seite - erneuter Versuch im "
                                "nächsten Zyklus. Fehlermeldung von POP3 Host: ";
    const std::string sysPerm = "POP3 Host meldet eine dauerhafte Störung auf seiner Seite, die nur sein Betreiber "
                                "beheben kann - Benutzername und Passwort sind nicht die Ursache. Fehlermeldung von "
                                "POP3 Host: ";
    Script userTrouble;
    userTrouble.Send("+OK\r\n").ExpectLine("USER joe").Send("-ERR [SYS/PERM] mail store gone\r\n");
    userTrouble.ExpectLine("QUIT").Close();
    const Case cases[] = {
        {passRefused("-ERR [LOGIN-DELAY] Minimum time between mail checks violated\r\n"),
         delay + "-ERR [LOGIN-DELAY] Minimum time between mail checks violated"},
        {passRefused("-ERR [IN-USE] Unable to lock maildrop\r\n"), inUse + "-ERR [IN-USE] Unable to lock maildrop"},
        {userDelayed, delay + "-ERR [LOGIN-DELAY] wait a minute"},
        {passRefused("-err [login-delay/900] later\r\n"), delay + "-err [login-delay/900] later"},
        // Control characters from the peer never reach the log line.
        {passRefused("-ERR [IN-USE] locked\x1b[2J by\tanother\r\n"), inUse + "-ERR [IN-USE] locked[2J byanother"},
        // Dovecot's answer while its authentication process is away.
        {passRefused("-ERR [SYS/TEMP] Temporary authentication failure. [mail:2026-12-14 03:00:00]\r\n"),
         sysTemp + "-ERR [SYS/TEMP] Temporary authentication failure. [mail:2026-12-14 03:00:00]"},
        {passRefused("-ERR [sys/temp/db] try later\r\n"), sysTemp + "-ERR [sys/temp/db] try later"},
        {passRefused("-ERR [SYS/PERM] Mailbox store is broken\r\n"), sysPerm + "-ERR [SYS/PERM] Mailbox store is broken"},
        {userTrouble, sysPerm + "-ERR [SYS/PERM] mail store gone"},
        // "SYS" names no case without its second level.
        {passRefused("-ERR [SYS] trouble\r\n"), wrong + "-ERR [SYS] trouble"},
        {passRefused("-ERR [SYS/TEMPORARY] trouble\r\n"), wrong + "-ERR [SYS/TEMPORARY] trouble"},
        // Not a response code: the words alone, an unclosed bracket, or a
        // code not at the start.
        {passRefused("-ERR LOGIN-DELAY\r\n"), wrong + "-ERR LOGIN-DELAY"},
        {passRefused("-ERR [IN-USE locked\r\n"), wrong + "-ERR [IN-USE locked"},
        {passRefused("-ERR no [IN-USE]\r\n"), wrong + "-ERR no [IN-USE]"},
        {greeting,
         "Verbindung zu POP3/IMAP Host 127.0.0.1 hergestellt, aber der Host meldete sich nicht bereit [-ERR go away]",
         false},
        {garbage,
         "Verbindung zu POP3/IMAP Host 127.0.0.1 hergestellt, aber der Host meldete sich nicht bereit "
         "[SSH-2.0-OpenSSH_9.2]",
         false},
        {user, "Benutzername wurde von POP3 Host nicht anerkannt. Fehlermeldung von POP3 Host: -ERR who?"},
        {pass, "Passwort wurde von POP3 Host nicht anerkannt. Fehlermeldung von POP3 Host: -ERR [AUTH] wrong"},
    };
    for (const auto& c : cases) {
        ScriptedLineServer server(c.script);
        Fetch(Account(server.Port()));
        ExpectCleanConversation(server);
        const std::string tried =
            c.login ? " " + FormatResourceMessage(TextId::LoginTriedAs, "joe", "127.0.0.1", static_cast<int>(server.Port()))
                    : "";
        EXPECT_TRUE(Logged(kFailed + c.logged + tried)) << LogText();
    }
}

TEST_F(Pop3Session, NoConnectionIsReportedOnceWithServerAndPort)
{
    const unsigned port = PickFreeLoopbackPort();
    m_config.Enable_Eventlog = true;
    Fetch(Account(port));
    const std::string text = "Keine Verbindung zu POP3/IMAP Host 127.0.0.1 auf Port " + std::to_string(port) + " möglich!";
    EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), text), 1) << LogText();
    EXPECT_EQ(m_eventWarnings, std::vector<std::string>{text});
    // Why follows the report: refused there, with the address and port.
    const auto reported = std::find(m_log.lines.begin(), m_log.lines.end(), text);
    ASSERT_NE(reported, m_log.lines.end());
    ASSERT_NE(reported + 1, m_log.lines.end());
    EXPECT_EQ(*(reported + 1), FormatResourceMessage(TextId::ConnectRefusedAt, "127.0.0.1", static_cast<int>(port)))
        << LogText();

}

TEST_F(Pop3Session, AServerThatAcceptsButNeverGreetsFailsTheSessionWithTheReason)
{
    // The connection was made: not "no connection", but why the session
    // failed; and no other local address is tried for it.
    m_config.External_source_IP = "Automatic";
    Script silent;
    silent.Stall(5000);
    Script closing;
    closing.Close();
    for (const auto& [script, reason] :
         {std::pair{silent, TextId::ReplyTimeout}, std::pair{closing, TextId::ConnectionClosed}}) {
        ScriptedLineServer server(script);
        m_log.lines.clear();
        Fetch(Account(server.Port(), false, 1));
        // A silent server is named with its port.
        const std::string cause =
            reason == TextId::ReplyTimeout
                ? " - " + FormatResourceMessage(TextId::GreetingMissingAt, "127.0.0.1", static_cast<int>(server.Port()), 1)
                : std::string();
        EXPECT_TRUE(Logged(kFailed + FormatResourceMessage(reason) + cause)) << LogText();
        EXPECT_FALSE(LoggedStart("Keine Verbindung zu POP3/IMAP Host")) << LogText();
        EXPECT_FALSE(m_state.m_bAddressSwitchTried);
    }
}

TEST_F(Pop3Session, ServerIsLoggedWithItsAddressOrAsNotFound)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    // Nothing answers DNS here; only the hosts file knows a name.
    PreparePrivateNetwork("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n",
                          "127.0.0.1 localhost\n127.0.0.1 mail.test\n");
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n.\r\n");
    s.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    auto account = Account(server.Port());
    account.Server = "mail.test";
    account.Displayname = "named";
    Fetch(account);
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged("Hole Mail von named [127.0.0.1]...")) << LogText();
    EXPECT_TRUE(Logged("Keine Mail auf diesem Host")) << LogText();

    // A name nobody knows is logged as such and still tried by name.
    m_log.lines.clear();
    account.Server = "nowhere.test";
    Fetch(account);
    EXPECT_TRUE(Logged("Hole Mail von named [ip not found]...")) << LogText();
    EXPECT_TRUE(Logged("Keine Verbindung zu POP3/IMAP Host nowhere.test auf Port " + std::to_string(server.Port())
                       + " möglich!"))
        << LogText();
    // The socket's reason, and beside it the cause with the name and port.
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::HostUnreachable) + " - "
                       + FormatResourceMessage(TextId::HostNameNotFound, "nowhere.test", static_cast<int>(server.Port()))))
        << LogText();
}

// A plain session on a port that speaks TLS waits for a greeting that never
// comes (the server waits for a handshake): the time-out says so.
TEST_F(Pop3Session, NoGreetingOnATlsPortWithSslOffNamesThePort)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork();
    for (const unsigned port : {995u, 993u}) {
        SCOPED_TRACE(port);
        Script silent;
        silent.Stall(5000);
        ScriptedLineServer::Options options;
        options.port = port;
        ScriptedLineServer server(silent, options);
        m_log.lines.clear();
        Fetch(Account(port, port == 993u, 1));
        const std::string failed = FormatResourceMessage(port == 993u ? TextId::ImapFetchFailed : TextId::MailboxFetchFailed);
        EXPECT_TRUE(Logged(failed + FormatResourceMessage(TextId::ReplyTimeout) + " - "
                           + FormatResourceMessage(TextId::GreetingMissingOnTlsPort, "127.0.0.1", static_cast<int>(port), 1)))
            << LogText();
    }
}

// A mailbox whose server value is missing (stored under a mistyped name)
// is named and skipped: no connection to an empty host.
TEST_F(Pop3Session, AMailboxWithoutServerIsNamedAndSkipped)
{
    auto account = Account(PickFreeLoopbackPort());
    account.Server.clear();
    account.Displayname = "Vertrieb";
    account.Username = "vertrieb";
    Fetch(account);
    EXPECT_EQ(m_log.lines, std::vector<std::string>{FormatResourceMessage(TextId::MailboxWithoutServer, "Vertrieb", "vertrieb")});
}

TEST_F(Pop3Session, SwitchedOffAccountDoesNothing)
{
    auto account = Account(PickFreeLoopbackPort());
    account.Server = "!127.0.0.1";
    Fetch(account);
    EXPECT_TRUE(m_log.lines.empty()) << LogText();
}

TEST_F(Pop3Session, AutomaticAddressSwitchesOncePerCycle)
{
    const std::vector<std::string> local = LocalIPv4Addresses();
    ASSERT_FALSE(local.empty());
    // The "proxy" that proves an address works: a loopback listener.
    Script accept;
    accept.Close();
    ScriptedLineServer proxy(accept);
    Script never;
    never.Send("+OK\r\n");
    ScriptedLineServer mailServer(never);

    m_config.External_source_IP = "Automatic";
    m_config.ExternalAddressInUse = "203.0.113.77"; // not an address of this host: binding fails
    m_config.UseHTTPProxy = true;
    m_config.HTTPProxy = "127.0.0.1";
    m_config.HTTPProxyPort = static_cast<int>(proxy.Port());
    Fetch(Account(mailServer.Port()));
    EXPECT_TRUE(LoggedStart("Keine Verbindung zu POP3/IMAP Host 127.0.0.1 auf Port")) << LogText();
    // The first of this host's addresses that reaches the proxy.
    EXPECT_NE(std::find(local.begin(), local.end(), m_state.m_addresses.External(m_config)), local.end());
    EXPECT_TRUE(Logged("Warnung: Nutzung der lokalen IP Addresse 203.0.113.77 nicht möglich. Nutze "
                       + m_state.m_addresses.External(m_config) + " statt dessen!"))
        << LogText();
    EXPECT_TRUE(m_state.m_bAddressSwitchTried);
    EXPECT_EQ(mailServer.Accepted(), 0); // this mailbox waits for the next cycle

    // A later failure in the same cycle tries no other address.
    m_log.lines.clear();
    m_state.m_addresses.UseExternal("203.0.113.77");
    m_app.FetchMailbox(Account(PickFreeLoopbackPort()));
    EXPECT_FALSE(LoggedStart("Warnung: Nutzung der lokalen IP Addresse")) << LogText();
    EXPECT_EQ(m_state.m_addresses.External(m_config), "203.0.113.77");
}

TEST_F(Pop3Session, RuleThatDeletesCountsAsDownloaded)
{
    auto rule = std::make_shared<DisRule>();
    rule->Name = "drop";
    rule->THEN = 2;
    auto condition = std::make_shared<DisRuleIF>();
    condition->IFtype = 2;
    condition->IF_Parameter = "spam";
    rule->IFs.push_back(condition);
    m_config.Rules.push_back(rule);

    Script s = Pop3Login();
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 9\r\n2 9\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: buy spam now\r\n\r\nx\r\n.\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\nSubject: hello\r\n\r\ny\r\n.\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("DELE 2").Send("+OK\r\n");
    s.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: hello\r\n\r\ny\r\n"});
    EXPECT_EQ(MessageFilesOnDisk().size(), 1u);
    EXPECT_EQ(m_state.m_uidList.size(), 2u);
}

} // namespace
} // namespace kavrin::test
