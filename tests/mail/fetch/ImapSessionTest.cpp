// The IMAP session against a scripted server: exact tags and commands,
// untagged lines that arrive anywhere, literals that hold lines looking
// like the end of the reply, a literal that ends inside a line, stalls, and
// refused commands.
#include "core/config/SettingValues.h"
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"

#include <ctime>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;


// The reply to a body FETCH carrying `body` as its literal.
class ImapSession : public FetchFixture {
protected:
    void ExpectCleanConversation(ScriptedLineServer& server)
    {
        EXPECT_TRUE(server.WaitForConversations(1));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    }
};

TEST_F(ImapSession, UnsolicitedLinesAnywhereAndLiteralsThatLookLikeTheEnd)
{
    // Message 2's literal holds a lone dot line, a line that starts with the
    // end marker of its own command, and ends without CR LF before ")".
    const std::string two = "Subject: two\r\n\r\n.\r\nkavrin5cc OK not yet\r\nend";
    const std::string one = "Subject: one\r\n\r\nbody\r\n";
    Script s = ImapLogin();
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* 3 EXISTS\r\n* SEARCH 1 2\r\n* 1 RECENT\r\n3cc OK done\r\n");
    // UID and size of message 2 come in two responses, between others.
    s.ExpectLine("4cc FETCH 1:2 (UID RFC822.SIZE)")
        .Send("* 3 EXISTS\r\n* 2 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH (UID 102)\r\n* 1 FETCH (UID 101 RFC822.SIZE 40)\r\n"
              "* 2 FETCH (RFC822.SIZE 50)\r\n4cc OK\r\n");
    s.ExpectLine("kavrin5cc FETCH 2 (BODY.PEEK[])").Send("* 4 EXISTS\r\n" + BodyReply(2, two, "* 5 EXISTS\r\nkavrin5cc"));
    s.ExpectLine("kavrin6cc FETCH 1 (BODY.PEEK[])")
        .Send("* OK [ALERT] {9} days until the quota is full\r\n" + BodyReply(1, one, "kavrin6cc"));
    s.ExpectLine("7cc STORE 2 +FLAGS (\\Seen \\Deleted)").Send("7cc OK\r\n");
    s.ExpectLine("8cc STORE 1 +FLAGS (\\Seen \\Deleted)").Send("* 1 FETCH (FLAGS (\\Seen \\Deleted))\r\n8cc OK\r\n");
    s.ExpectLine("9cc EXPUNGE").Send("* 2 EXPUNGE\r\n* 1 EXPUNGE\r\n9cc OK\r\n");
    s.ExpectLine("10cc LOGOUT").Send("* BYE\r\n10cc OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), true));
    ExpectCleanConversation(server);

    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: two\r\n\r\n..\r\nkavrin5cc OK not yet\r\nend\r\n",
                                                       "Subject: one\r\n\r\nbody\r\n"}));
    EXPECT_EQ(UidKeys(), (std::vector<std::string>{"127.0.0.1!joe!102", "127.0.0.1!joe!101"}));
    EXPECT_TRUE(Logged("2 Emails auf dem Server gefunden, davon 0 bereits geladen.")) << LogText();
    EXPECT_TRUE(Logged("Lese Message 2 (50 bytes)\n")) << LogText();
}

TEST_F(ImapSession, LoginArgumentsThatAreNoAtomsAreQuoted)
{
    Script s;
    s.Send("* OK ready\r\n").ExpectLine("1cc LOGIN joe \"two words\\\"q\"").Send("1cc OK\r\n");
    s.ExpectLine("2cc SELECT INBOX").Send("2cc OK\r\n");
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH\r\n3cc OK\r\n");
    s.ExpectLine("4cc EXPUNGE").Send("4cc OK\r\n").ExpectLine("5cc LOGOUT").Send("5cc OK\r\n").Close();
    ScriptedLineServer server(s);
    auto account = Account(server.Port(), true);
    account.Password = "two words\"q";
    Fetch(account);
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged("Keine Mail auf diesem Host")) << LogText();
}

TEST_F(ImapSession, RefusedStepsAndTheirTexts)
{
    struct Case {
        Script script;
        std::string logged;
    };
    Script preauth;
    preauth.Send("* PREAUTH welcome\r\n").ExpectLine("1cc LOGOUT").Close();
    Script lower;
    lower.Send("* ok ready\r\n").ExpectLine("1cc LOGOUT").Close();
    Script login;
    login.Send("* OK\r\n").ExpectLine("1cc LOGIN joe secret").Send("1cc NO [AUTHENTICATIONFAILED] bad\r\n");
    login.ExpectLine("2cc LOGOUT").Close();
    Script garbage;
    garbage.Send("* OK\r\n").ExpectLine("1cc LOGIN joe secret").Send("HTTP/1.1 400 Bad Request\r\n");
    garbage.ExpectLine("2cc LOGOUT").Close();
    Script select;
    select.Send("* OK\r\n").ExpectLine("1cc LOGIN joe secret").Send("1cc OK\r\n");
    select.ExpectLine("2cc SELECT INBOX").Send("2cc NO no such folder\r\n").ExpectLine("3cc LOGOUT").Close();
    Script search = ImapLogin();
    search.ExpectLine("3cc SEARCH UNDELETED").Send("3cc BAD what?\r\n").ExpectLine("4cc LOGOUT").Close();
    Script store = ImapLogin();
    store.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
    store.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 9)\r\n4cc OK\r\n");
    store.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])").Send(BodyReply(1, "Subject: s\r\n", "kavrin5cc"));
    store.ExpectLine("6cc STORE 1 +FLAGS (\\Seen \\Deleted)").Send("6cc NO read-only\r\n");
    store.ExpectLine("7cc LOGOUT").Close();
    Script fetchRefused = ImapLogin();
    fetchRefused.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
    fetchRefused.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 9)\r\n4cc NO busy\r\n");
    fetchRefused.ExpectLine("5cc LOGOUT").Close();
    const Case cases[] = {
        // The connection was made: what failed is the greeting.
        {preauth, "Verbindung zu POP3/IMAP Host 127.0.0.1 hergestellt, aber der Host meldete sich nicht bereit "
                  "[* PREAUTH welcome]"},
        {lower, "Verbindung zu POP3/IMAP Host 127.0.0.1 hergestellt, aber der Host meldete sich nicht bereit "
                "[* ok ready]"},
        {login, "Benutzername oder Passwort wurde von IMAP Host nicht anerkannt. Fehlermeldung von IMAP Host: 1cc NO "
                "[AUTHENTICATIONFAILED] bad"},
        // Garbage is no refused password, a missing folder neither.
        {garbage, "Fehler bei der IMAP Kommunikation, LOGIN Kommando. Fehlermeldung von IMAP Host: HTTP/1.1 400 Bad "
                  "Request"},
        {select, "Fehler bei der IMAP Kommunikation, SELECT Kommando. Fehlermeldung von IMAP Host: 2cc NO no such "
                 "folder"},
        {search, "Fehler bei der IMAP Kommunikation, SEARCH Kommando. Fehlermeldung von IMAP Host: 3cc BAD what?"},
        {store, "Fehler bei der IMAP Kommunikation, STORE +FLAGS Kommando. Fehlermeldung von IMAP Host: 6cc NO "
                "read-only"},
        {fetchRefused, "Fehler bei der IMAP Kommunikation, FETCH UID Kommando. Fehlermeldung von IMAP Host: 4cc NO "
                       "busy"},
    };
    for (const auto& c : cases) {
        ScriptedLineServer server(c.script);
        Fetch(Account(server.Port(), true));
        ExpectCleanConversation(server);
        // A refused login names the user tried, the server and the port.
        const std::string tried =
            c.logged.rfind("Benutzername oder Passwort", 0) == 0
                ? " " + FormatResourceMessage(TextId::LoginTriedAs, "joe", "127.0.0.1", static_cast<int>(server.Port()))
                : "";
        EXPECT_TRUE(Logged(kImapFailed + c.logged + tried)) << LogText();
        m_log.lines.clear();
    }
}

TEST_F(ImapSession, StallInsideTheLiteralFailsTheMessageAndEndsTheSession)
{
    Script s = ImapLogin();
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
    s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 100)\r\n4cc OK\r\n");
    s.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])").Send("* 1 FETCH (BODY[] {100}\r\nSubject: s\r\n\r\n)\r\n");
    // A server that stalled is asked nothing more: no EXPUNGE, the goodbye at once.
    s.ExpectLine("6cc LOGOUT").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), true, 1));
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged(kImapFailed + "Wartezeitüberschreitung bei Warten auf Antwort vom Host. [Message 1, 17 bytes, ')']"))
        << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_TRUE(MessageFilesOnDisk().empty());
    EXPECT_TRUE(UidKeys().empty()); // only its failure is counted
}

TEST_F(ImapSession, CloseBeforeTheLiteralEndsFailsTheMessageAndQuotesTheLastLine)
{
    Script s = ImapLogin();
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
    s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 100)\r\n4cc OK\r\n");
    s.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])").Send("* 1 FETCH (BODY[] {100}\r\nSubject: s\r\n\r\nlast\r\n");
    s.Stall(300).Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), true));
    ExpectCleanConversation(server);
    EXPECT_TRUE(Logged(kImapFailed + "Verbindung wurde unerwartet geschlossen! [Message 1, 20 bytes, 'last']")) << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_TRUE(MessageFilesOnDisk().empty());
    EXPECT_TRUE(UidKeys().empty()); // only its failure is counted
}

TEST_F(ImapSession, ALiteralThatDoesNotFrameTheMessageEndsTheSessionAndNothingIsDeleted)
{
    std::string big = "Subject: big\r\n\r\n";
    while (big.size() < 18000)
        big += std::string(70, 'x') + "\r\n";
    struct Case {
        std::string reply; // to the body FETCH of message 1
        std::string logged;
    };
    const Case cases[] = {
        // No plain size: not even the start of the message is taken.
        {"* 1 FETCH (BODY[] {-5}\r\nSubject: s\r\n\r\nbody\r\n)\r\nkavrin6cc OK\r\n",
         "Fehler bei der IMAP Kommunikation, FETCH RFC822 Kommando. Fehlermeldung von IMAP Host: "
         "* 1 FETCH (BODY[] {-5}"},
        // 100 bytes announced for 18 KB: the text after them does not close
        // the response.
        {"* 1 FETCH (BODY[] {100}\r\n" + big + ")\r\nkavrin6cc OK\r\n",
         "Fehler bei der IMAP Kommunikation, FETCH RFC822 Kommando. Fehlermeldung von IMAP Host: "
         + std::string(58, 'x') + " [Message 1, 160 bytes, '" + std::string(70, 'x') + "']"},
        // Message text between the closing line and the tagged one.
        {"* 1 FETCH (BODY[] {14}\r\nSubject: s\r\n\r\n)\r\nmore text\r\nkavrin6cc OK\r\n",
         "Fehler bei der IMAP Kommunikation, FETCH RFC822 Kommando. Fehlermeldung von IMAP Host: more text "
         "[Message 1, 28 bytes, 'more text']"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Script s = ImapLogin();
        s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1 2\r\n3cc OK\r\n");
        s.ExpectLine("4cc FETCH 1:2 (UID RFC822.SIZE)")
            .Send("* 1 FETCH (UID 7 RFC822.SIZE 18000)\r\n* 2 FETCH (UID 8 RFC822.SIZE 12)\r\n4cc OK\r\n");
        s.ExpectLine("kavrin5cc FETCH 2 (BODY.PEEK[])").Send(BodyReply(2, "Subject: 2\r\n", "kavrin5cc"));
        s.ExpectLine("kavrin6cc FETCH 1 (BODY.PEEK[])").Send(c.reply);
        // No STORE, no EXPUNGE: straight to the goodbye.
        s.ExpectLine("7cc LOGOUT").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port(), true));
        ExpectCleanConversation(server);
        EXPECT_TRUE(Logged(kImapFailed + c.logged)) << LogText();
        // The message that did arrive whole stays queued, recorded by its UID.
        EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: 2\r\n"});
        EXPECT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe!8"});
        EXPECT_EQ(MessageFilesOnDisk().size(), 1u);
        for (const auto& message : m_state.m_queue)
            message->RemoveFile();
        m_state.FreeQueue();
        m_state.m_uidList.clear();
        m_log.lines.clear();
    }
}

TEST_F(ImapSession, NewestFirstWithinThePassLimit)
{
    m_config.maxnrinonepass = 2;
    Script s = ImapLogin();
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1 2 3 4 5\r\n3cc OK\r\n");
    std::string sizes;
    for (int n = 1; n <= 5; ++n)
        sizes += "* " + std::to_string(n) + " FETCH (UID " + std::to_string(100 + n) + " RFC822.SIZE 9)\r\n";
    s.ExpectLine("4cc FETCH 1:5 (UID RFC822.SIZE)").Send(sizes + "4cc OK\r\n");
    s.ExpectLine("kavrin5cc FETCH 5 (BODY.PEEK[])").Send(BodyReply(5, "Subject: 5\r\n", "kavrin5cc"));
    s.ExpectLine("kavrin6cc FETCH 4 (BODY.PEEK[])").Send(BodyReply(4, "Subject: 4\r\n", "kavrin6cc"));
    s.ExpectLine("7cc STORE 5 +FLAGS (\\Seen \\Deleted)").Send("7cc OK\r\n");
    s.ExpectLine("8cc STORE 4 +FLAGS (\\Seen \\Deleted)").Send("8cc OK\r\n");
    s.ExpectLine("9cc EXPUNGE").Send("9cc OK\r\n").ExpectLine("10cc LOGOUT").Send("10cc OK\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port(), true));
    ExpectCleanConversation(server);
    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: 5\r\n", "Subject: 4\r\n"}));
}

// The sizes of all the messages the search named are asked for in one
// command, runs of numbers as ranges. Only a number that command asked for
// and that came with both UID and size is listed: answers for other numbers
// are passed over, and so are asked numbers without a UID or a size (one
// log line for all of them); no command goes to any of them.
TEST_F(ImapSession, SizesOfManyMessagesComeWithOneCommandAndOnlyWhatItNamedIsListed)
{
    Script s = ImapLogin();
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 2 3 4 7 9 10 3\r\n3cc OK\r\n");
    s.ExpectLine("4cc FETCH 2:4,7,9:10 (UID RFC822.SIZE)")
        .Send("* 2 FETCH (UID 12 RFC822.SIZE 9)\r\n* 3 FETCH (RFC822.SIZE 9)\r\n* 4 FETCH (UID 14)\r\n"
              "* 0 FETCH (UID 10 RFC822.SIZE 9)\r\n* 5 FETCH (UID 15 RFC822.SIZE 9)\r\n"
              "* 10 FETCH (UID 20 RFC822.SIZE 9)\r\n* 9 FETCH (UID 19 RFC822.SIZE 9)\r\n"
              "* 2 FETCH (UID 99 RFC822.SIZE 9)\r\n4cc OK done\r\n");
    // Newest first: the reverse of the search's order, whatever the order of the answers.
    s.ExpectLine("kavrin5cc FETCH 10 (BODY.PEEK[])").Send(BodyReply(10, "Subject: 10\r\n", "kavrin5cc"));
    s.ExpectLine("kavrin6cc FETCH 9 (BODY.PEEK[])").Send(BodyReply(9, "Subject: 9\r\n", "kavrin6cc"));
    s.ExpectLine("kavrin7cc FETCH 2 (BODY.PEEK[])").Send(BodyReply(2, "Subject: 2\r\n", "kavrin7cc"));
    s.ExpectLine("8cc EXPUNGE").Send("8cc OK\r\n").ExpectLine("9cc LOGOUT").Send("* BYE\r\n").Close();
    ScriptedLineServer server(s);
    auto account = Account(server.Port(), true);
    account.Leave_Mail_on_Host = kLeaveMailKeep;
    Fetch(account);
    ExpectCleanConversation(server);

    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: 10\r\n", "Subject: 9\r\n", "Subject: 2\r\n"}));
    EXPECT_EQ(UidKeys(), (std::vector<std::string>{"127.0.0.1!joe!20", "127.0.0.1!joe!19", "127.0.0.1!joe!12"}));
    EXPECT_TRUE(Logged("3 Emails auf dem Server gefunden, davon 0 bereits geladen.")) << LogText();
    EXPECT_TRUE(Logged(Text(TextId::UnsizedMailsPassedOver, 3, "SEARCH"))) << LogText();
}

TEST_F(ImapSession, KnownMessagesAreNeverFetchedAgain)
{
    // Mode 0: a known message is deleted without a download; mode 1: nothing
    // is stored, yet EXPUNGE is still sent.
    for (const int mode : {kLeaveMailDelete, kLeaveMailKeep}) {
        m_state.m_uidList.clear();
        m_state.m_uidList.emplace_back("127.0.0.1!joe!7", static_cast<int64_t>(std::time(nullptr)) - 60);
        Script s = ImapLogin();
        s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
        s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 7 RFC822.SIZE 9)\r\n4cc OK\r\n");
        if (mode == kLeaveMailDelete)
            s.ExpectLine("5cc STORE 1 +FLAGS (\\Seen \\Deleted)").Send("5cc OK\r\n");
        const int next = mode == kLeaveMailDelete ? 6 : 5;
        s.ExpectLine(std::to_string(next) + "cc EXPUNGE").Send(std::to_string(next) + "cc OK\r\n");
        s.ExpectLine(std::to_string(next + 1) + "cc LOGOUT").Send("bye\r\n").Close();
        ScriptedLineServer server(s);
        auto account = Account(server.Port(), true);
        account.Leave_Mail_on_Host = mode;
        Fetch(account);
        ExpectCleanConversation(server);
        EXPECT_TRUE(Logged("1 Emails auf dem Server gefunden, davon 1 bereits geladen.")) << LogText();
        EXPECT_TRUE(m_state.m_queue.empty());
        EXPECT_EQ(m_state.m_uidList.front().m_bDeleteRequested, mode == kLeaveMailDelete);
        m_log.lines.clear();
    }
}

} // namespace
} // namespace kavrin::test
