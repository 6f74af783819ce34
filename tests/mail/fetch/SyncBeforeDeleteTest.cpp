// The server forgets a message only after it is safe here: the session
// puts the queue and the new message files on stable storage (one sync for
// the whole session) before the first POP3 DELE or IMAP STORE \Deleted.
// The sync is replaced by a recorder; the scripted server records the
// deletions on the same list, so the list shows the order on the wire.
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/ScriptedLineServer.h"

#include "mail/state/MailFolderSync.h"

#include <filesystem>
#include <mutex>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;
using Session = ScriptedLineServer::Session;

class SyncBeforeDelete : public FetchFixture {
protected:
    SyncBeforeDelete()
    {
        SetMailFolderSync([this] {
            // What must be on disk when the sync runs: the queue file and
            // every queued message's file under its final name.
            std::string what = "sync";
            if (!std::filesystem::exists("Messages.tmp"))
                what += " without queue file";
            for (const auto& message : m_state.m_queue)
                if (message->IsFileMissing())
                    what += " without " + message->m_strFileName;
            Record(what);
        });
    }
    ~SyncBeforeDelete() override { SetMailFolderSync({}); }

    void Record(const std::string& what)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(what);
    }
    // A step that checks the deletion command and records it.
    ScriptedLineServer::Step Deletion(std::string command, std::string reply)
    {
        return [this, command, reply](Session& session) {
            const auto line = session.ReadLine();
            if (!line || line->rfind(command, 0) != 0) {
                session.Fail("expected " + command + ", got " + line.value_or("nothing"));
                return false;
            }
            Record(command);
            return session.Send(reply);
        };
    }
    std::vector<std::string> Events()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

Script Pop3Head()
{
    Script s;
    s.Send("+OK ready\r\n").ExpectLine("USER joe").Send("+OK\r\n").ExpectLine("PASS secret").Send("+OK\r\n");
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 20\r\n2 20\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: one\r\n\r\nbody\r\n.\r\n");
    return s;
}

TEST_F(SyncBeforeDelete, QueueAndFilesAreSyncedOnceBeforeTheFirstDeletion)
{
    {
        Script s = Pop3Head();
        s.ExpectLine("RETR 2").Send("+OK\r\nSubject: two\r\n\r\nbody\r\n.\r\n");
        s.Then(Deletion("DELE 1", "+OK\r\n")).Then(Deletion("DELE 2", "+OK\r\n"));
        s.ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port()));
        EXPECT_TRUE(server.WaitForConversations(1));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
        EXPECT_EQ(Events(), (std::vector<std::string>{"sync", "DELE 1", "DELE 2"})) << LogText();
        EXPECT_EQ(m_state.m_queue.size(), 2u);
    }
    m_app.FreeQueue();
    m_events.clear();
    {
        Script s;
        s.Send("* OK IMAP ready\r\n").ExpectLine("1cc LOGIN joe secret").Send("1cc OK\r\n");
        s.ExpectLine("2cc SELECT INBOX").Send("* 1 EXISTS\r\n2cc OK [READ-WRITE]\r\n");
        s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1\r\n3cc OK\r\n");
        s.ExpectLine("4cc FETCH 1 (UID RFC822.SIZE)").Send("* 1 FETCH (UID 11 RFC822.SIZE 20)\r\n4cc OK\r\n");
        const std::string body = "Subject: one\r\n\r\nbody\r\n";
        s.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])")
            .Send("* 1 FETCH (BODY[] {" + std::to_string(body.size()) + "}\r\n" + body + ")\r\nkavrin5cc OK\r\n");
        s.Then(Deletion("6cc STORE 1 +FLAGS (\\Seen \\Deleted)", "6cc OK\r\n"));
        s.ExpectLine("7cc EXPUNGE").Send("7cc OK\r\n");
        s.ExpectLine("8cc LOGOUT").Send("* BYE\r\n8cc OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port(), true));
        EXPECT_TRUE(server.WaitForConversations(1));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
        EXPECT_EQ(Events(), (std::vector<std::string>{"sync", "6cc STORE 1 +FLAGS (\\Seen \\Deleted)"}))
            << LogText();
    }
}

TEST_F(SyncBeforeDelete, AFailedSessionSyncsWhatItFetchedAndDeletesNothing)
{
    // The UIDs of what was fetched are on disk already, so their messages
    // must be on stable storage even though the session failed.
    Script s = Pop3Head();
    s.ExpectLine("RETR 2").Send("+OK\r\nSubject: two\r\n").Close();
    ScriptedLineServer server(s);
    Fetch(Account(server.Port()));
    EXPECT_TRUE(server.WaitForConversations(1));
    EXPECT_EQ(Events(), (std::vector<std::string>{"sync"})) << LogText();
    EXPECT_EQ(m_state.m_queue.size(), 1u);
    EXPECT_EQ(UidKeys().size(), 1u); // and the failure at the second is counted

    // Nothing fetched, nothing to sync.
    m_events.clear();
    Script empty;
    empty.Send("+OK ready\r\n").ExpectLine("USER joe").Send("+OK\r\n").ExpectLine("PASS secret").Send("+OK\r\n");
    empty.ExpectLine("UIDL").Send("+OK\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n.\r\n");
    empty.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer quiet(empty);
    Fetch(Account(quiet.Port()));
    EXPECT_TRUE(quiet.WaitForConversations(1));
    EXPECT_TRUE(Events().empty());
}

} // namespace
} // namespace kavrin::test
