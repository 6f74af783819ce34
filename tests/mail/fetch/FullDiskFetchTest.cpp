// The POP3 session on a disk that fills up: fetching stops for the mailbox
// as at the soft time limit (no failed session), what was stored is
// recorded and deleted on the server, the rest waits, and one log line says
// where the disk is full and how much room is left. The program folder is a
// small tmpfs of the test's own.
#include "core/config/SettingValues.h"
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/SmallTmpfs.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

std::string Lines(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text.append(76, 'x').append("\r\n");
    return text;
}

// The mail files in `folder`, those still arriving included.
std::size_t MailFilesIn(const std::filesystem::path& folder)
{
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        files += name.ends_with(".msg") || name.ends_with(".part") ? 1 : 0;
    }
    return files;
}

class FullDiskFetch : public FetchFixture {
protected:
    // Leaves the tmpfs before it goes, with the queue's files.
    ~FullDiskFetch() override
    {
        m_app.FreeQueue();
        std::filesystem::current_path(m_folder.path());
    }
};

TEST_F(FullDiskFetch, StopsTheMailboxLikeTheSoftLimitAndDeletesWhatWasStored)
{
    struct Case {
        const char* what;
        int announced; // the second mail's size in LIST
        std::size_t sent; // the bytes of it the server sends, when asked
    };
    const Case cases[] = {
        // Room for what it announced, but it sends more than fits: the disk
        // fills up half way, the rest of it is read and dropped.
        {"full in the middle of a mail", 1 << 20, 5u << 19},
        // No room for what it announced: it is not asked for.
        {"no room for the next mail", 3 << 20, 0},
    };
    const std::filesystem::path disk = m_folder.path() / "disk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SmallTmpfs tmpfs(disk, 9u << 18); // 2.25 MB
        if (!tmpfs.Mounted())
            GTEST_SKIP() << "no tmpfs of our own: " << tmpfs.Error();
        std::filesystem::current_path(disk);

        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
        s.ExpectLine("LIST").Send("+OK\r\n1 20\r\n2 " + std::to_string(c.announced) + "\r\n3 20\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\nSubject: one\r\n.\r\n");
        if (c.sent > 0)
            s.ExpectLine("RETR 2").Send("+OK\r\nSubject: two\r\n\r\n" + Lines(c.sent) + ".\r\n");
        s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
        ScriptedLineServer server(s);
        Fetch(Account(server.Port()));
        EXPECT_TRUE(server.WaitForConversations(1));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();

        EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: one\r\n"});
        EXPECT_EQ(UidKeys(), std::vector<std::string>{"127.0.0.1!joe! a\r\n"});
        EXPECT_EQ(MailFilesIn(disk), 1u) << "no part of the second mail is left";
        const std::string stopped = TextStart(TextId::MailboxStoppedNoSpace, disk.string());
        const auto said = std::count_if(m_log.lines.begin(), m_log.lines.end(), [&](const std::string& line) {
            return line.rfind(stopped, 0) == 0
                   && line.find("Message 2 hat " + std::to_string(c.announced) + " bytes") != std::string::npos;
        });
        EXPECT_EQ(said, 1) << LogText();
        EXPECT_FALSE(LoggedStart(kFailed)) << LogText();

        m_app.FreeQueue();
        m_state.m_uidList.clear();
        m_log.lines.clear();
        std::filesystem::current_path(m_folder.path());
    }
}

} // namespace
} // namespace kavrin::test
