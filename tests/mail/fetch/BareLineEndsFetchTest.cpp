// Mails that hold long runs of CRs or LFs forming no CR LF, against a
// scripted POP3 and IMAP server: inside a mail they are its content, so a
// run of megabytes arrives like any long line, the mails behind it follow,
// and the mailbox drains. A mail whose run breaks its own bound fails
// alone, and the next one still comes.
#include "core/FormatResourceMessage.h"
#include "core/config/SettingValues.h"
#include "mail/fetch/SessionBounds.h"
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/ThreadCpuTime.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

constexpr std::size_t kBareRun = 2u << 20;

const std::string kBareFirst = "Subject: one\r\n\r\nfirst\r\n";
const std::string kBareThird = "Subject: three\r\n\r\nthird\r\n";

// The stored form of mail text without dots: every line end (CR LF, a bare
// CR, a bare LF) becomes CR LF.
std::string BareStoredForm(const std::string& text)
{
    std::string stored;
    stored.reserve(2 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            stored += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            stored += text[i];
        }
    }
    return stored;
}

struct OddMail {
    const char* name;
    std::string text;
};

std::vector<OddMail> BareOddMails()
{
    const std::string head = "Subject: odd\r\n\r\n";
    return {
        {"bare CRs inside a line", head + "before" + std::string(kBareRun, '\r') + "after\r\n"},
        {"bare LFs inside a line", head + "before" + std::string(kBareRun, '\n') + "after\r\n"},
        // The run's last CR and the LF after it are the mail's last line end.
        {"bare CRs up to the end", head + "last" + std::string(kBareRun, '\r') + "\n"},
    };
}

// How long the peer waits for the client's next command. The client's own
// time limit is for the peer's replies, not for its work on a mail of
// megabytes, which a busy machine under the sanitizers stretches far beyond
// the scripted peer's usual ten seconds.
constexpr int kClientWorkMs = 120000;

Script Pop3BareMailbox(const std::string& two, const std::string& listedTwo, bool deleteTwo)
{
    Script s = Pop3Login();
    s.ReadTimeout(kClientWorkMs);
    s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
    s.ExpectLine("LIST").Send("+OK\r\n1 " + std::to_string(kBareFirst.size()) + "\r\n2 " + listedTwo + "\r\n3 "
                              + std::to_string(kBareThird.size()) + "\r\n.\r\n");
    s.ExpectLine("RETR 1").Send("+OK\r\n" + kBareFirst + ".\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\n" + two + ".\r\n");
    s.ExpectLine("RETR 3").Send("+OK\r\n" + kBareThird + ".\r\n");
    s.ExpectLine("DELE 1").Send("+OK\r\n");
    if (deleteTwo)
        s.ExpectLine("DELE 2").Send("+OK\r\n");
    s.ExpectLine("DELE 3").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
    return s;
}

Script ImapBareMailbox(const std::string& two)
{
    Script s = ImapLogin();
    s.ReadTimeout(kClientWorkMs);
    s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 1 2 3\r\n3cc OK\r\n");
    // Listed newest first: the session takes them as 3 2 1.
    s.ExpectLine("4cc FETCH 1:3 (UID RFC822.SIZE)")
        .Send("* 1 FETCH (UID 1 RFC822.SIZE " + std::to_string(kBareFirst.size()) + ")\r\n* 2 FETCH (UID 2 RFC822.SIZE "
              + std::to_string(two.size()) + ")\r\n* 3 FETCH (UID 3 RFC822.SIZE " + std::to_string(kBareThird.size())
              + ")\r\n4cc OK\r\n");
    s.ExpectLine("kavrin5cc FETCH 3 (BODY.PEEK[])").Send(BodyReply(3, kBareThird, "kavrin5cc"));
    s.ExpectLine("kavrin6cc FETCH 2 (BODY.PEEK[])").Send(BodyReply(2, two, "kavrin6cc"));
    s.ExpectLine("kavrin7cc FETCH 1 (BODY.PEEK[])").Send(BodyReply(1, kBareFirst, "kavrin7cc"));
    for (int n = 3, tag = 8; n >= 1; --n, ++tag)
        s.ExpectLine(std::to_string(tag) + "cc STORE " + std::to_string(n) + " +FLAGS (\\Seen \\Deleted)")
            .Send(std::to_string(tag) + "cc OK\r\n");
    s.ExpectLine("11cc EXPUNGE").Send("11cc OK\r\n").ExpectLine("12cc LOGOUT").Send("* BYE\r\n").Close();
    return s;
}

class BareLineEnds : public FetchFixture {
protected:
    void ExpectCleanConversation(ScriptedLineServer& server)
    {
        EXPECT_TRUE(server.WaitForConversations(1, 60000));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    }
};

TEST_F(BareLineEnds, AMailWithMegabytesOfThemArrivesAndTheMailsBehindItFollow)
{
    for (const OddMail& odd : BareOddMails()) {
        for (const bool imap : {false, true}) {
            SCOPED_TRACE(std::string(odd.name) + (imap ? ", IMAP" : ", POP3"));
            ScriptedLineServer server(imap ? ImapBareMailbox(odd.text)
                                           : Pop3BareMailbox(odd.text, std::to_string(odd.text.size()), true));
            m_log.lines.clear();
            m_state.m_uidList.clear();
            Fetch(Account(server.Port(), imap));
            ExpectCleanConversation(server);

            const auto files = QueuedFiles();
            ASSERT_EQ(files.size(), 3u) << LogText();
            // IMAP fetches the newest first.
            EXPECT_EQ(files[imap ? 2 : 0], kBareFirst);
            EXPECT_TRUE(files[1] == BareStoredForm(odd.text)) << "the odd mail did not arrive byte for byte";
            EXPECT_EQ(files[imap ? 0 : 2], kBareThird);
            EXPECT_EQ(UidKeys().size(), 3u);
            m_app.FreeQueue();
        }
    }
}

// A run of bare line ends is a run of empty lines, each a CR LF in the
// file: it costs the session about what a line of as many bytes costs (a
// few times that, the file getting two bytes for each), not a line's work
// for each of its bytes (twenty times that). Measured in the processor
// time of the session's thread, which a busy machine does not stretch.
TEST_F(BareLineEnds, ARunOfThemCostsAboutWhatALongLineCosts)
{
    constexpr std::size_t kRun = 16u << 20;
    const std::string head = "Subject: odd\r\n\r\nbefore";
    struct Run {
        const char* name;
        char byte;
    } runs[] = {{"a long line", 'x'}, {"bare CRs", '\r'}, {"bare LFs", '\n'}};
    std::vector<double> cpuMs;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const std::string two = head + std::string(kRun, run.byte) + "after\r\n";
        ScriptedLineServer server(Pop3BareMailbox(two, std::to_string(two.size()), true));
        m_log.lines.clear();
        m_state.m_uidList.clear();
        const std::int64_t before = ThreadCpuMicroseconds();
        Fetch(Account(server.Port()));
        cpuMs.push_back(static_cast<double>(ThreadCpuMicroseconds() - before) / 1000.0);
        ExpectCleanConversation(server);
        const auto files = QueuedFiles();
        ASSERT_EQ(files.size(), 3u) << LogText();
        EXPECT_EQ(files[1].size(), run.byte == 'x' ? two.size() : two.size() + kRun) << "a CR LF for each";
        m_app.FreeQueue();
    }
    std::printf("16 MB in a long line: %.0f ms, as bare CRs: %.0f ms, as bare LFs: %.0f ms\n", cpuMs[0], cpuMs[1],
                cpuMs[2]);
    if (!kSanitizerBuild) {
        EXPECT_LT(cpuMs[1], 6 * cpuMs[0]);
        EXPECT_LT(cpuMs[2], 6 * cpuMs[0]);
    }
}

TEST_F(BareLineEnds, AMailWhoseRunBreaksItsOwnBoundFailsAloneAndTheNextFollows)
{
    // Listed with 1000 bytes, its bound is 1,050,576; the 2 MB run passes
    // it, and the rest is read and dropped up to the mail's end.
    const std::string two = "Subject: odd\r\n\r\nbefore" + std::string(kBareRun, '\r') + "after\r\n";
    ScriptedLineServer server(Pop3BareMailbox(two, "1000", false));
    Fetch(Account(server.Port()));
    ExpectCleanConversation(server);

    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{kBareFirst, kBareThird})) << LogText();
    EXPECT_TRUE(LoggedStart(FormatResourceMessage(TextId::MailboxFetchFailed) + MessageTooLargeText(1000)))
        << LogText();
}

TEST_F(BareLineEnds, AnEndlessRunFailsItsMailWithinItsBound)
{
    for (const char flood : {'\r', '\n'}) {
        SCOPED_TRACE(flood == '\r' ? "CRs" : "LFs");
        Script s = Pop3Login();
        s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n.\r\n").ExpectLine("LIST").Send("+OK\r\n1 10000\r\n.\r\n");
        s.ExpectLine("RETR 1").Send("+OK\r\nSubject: endless\r\n\r\nhalf a line").SendEndlessly(std::string(1, flood));
        ScriptedLineServer server(s);
        m_log.lines.clear();
        Fetch(Account(server.Port()));
        server.Stop();

        EXPECT_TRUE(LoggedStart(kFailed + MessageTooLargeText(10000))) << LogText();
        EXPECT_TRUE(QueuedFiles().empty());
        const std::string sent = server.Received();
        EXPECT_EQ(sent.find("DELE"), std::string::npos);
    }
}

} // namespace
} // namespace kavrin::test
