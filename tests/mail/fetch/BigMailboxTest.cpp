// Mailboxes as big providers have them, against a scripted server: a
// million messages left on the server (POP3 UIDL and LIST, IMAP SEARCH and
// the FETCH of UIDs), and a mail with one line of 10 MB (a base64
// attachment without line breaks) between two good ones. Each is fetched
// in one session, byte for byte, within a ceiling on the process's peak
// memory, and in seconds.
#include "core/config/SettingValues.h"
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/PeakRss.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/Sanitizers.h"

#include "core/FormatResourceMessage.h"
#include "mail/fetch/SessionBounds.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;
using Session = ScriptedLineServer::Session;

constexpr int kMessages = 1000000;
// The ceiling holds for the product as built; a sanitizer build's red zones
// and quarantine make the figure meaningless there.
constexpr long kPeakRssCeilingKb = 128 * 1024;
// A line of megabytes goes to its file piece by piece as it arrives: the
// fetch holds a few receives' worth of it, never the line.
constexpr long kLongLineGrowthCeilingKb = 8 * 1024;

// A unique id of 40 characters, as providers make them.
std::string Uid(int n)
{
    char text[48];
    std::snprintf(text, sizeof text, "%08X-%031d", static_cast<unsigned>(n) * 2654435761u, n);
    return text;
}

// Sends the lines that `line` makes of 1 .. count, in blocks, so that the
// server holds none of it; `head` before, `tail` after.
ScriptedLineServer::Step SendLines(std::string head, std::function<std::string(int)> line, std::string tail,
                                   int count = kMessages)
{
    return [head = std::move(head), line = std::move(line), tail = std::move(tail), count](Session& session) {
        std::string block = head;
        for (int n = 1; n <= count; ++n) {
            block += line(n);
            if (block.size() >= (64u << 10)) {
                if (!session.Send(block))
                    return false;
                block.clear();
            }
        }
        return session.Send(block + tail);
    };
}

// The POP3 server's UIDL and LIST of 1 .. kMessages.
void ListPop3Messages(Script& s)
{
    s.ExpectLine("UIDL").Then(SendLines("+OK\r\n", [](int n) { return std::to_string(n) + " " + Uid(n) + "\r\n"; }, ".\r\n"));
    s.ExpectLine("LIST").Then(SendLines("+OK\r\n", [](int n) { return std::to_string(n) + " 40\r\n"; }, ".\r\n"));
}

std::string Pop3Key(int n)
{
    return "127.0.0.1!joe! " + Uid(n) + "\r\n";
}

// The IMAP server's SEARCH of 1 .. kMessages, then its answer to the one
// FETCH that asks for the UIDs (3n) and sizes of them all.
void ListImapMessages(Script& s)
{
    s.ExpectLine("3cc SEARCH UNDELETED")
        .Then(SendLines("* SEARCH", [](int n) { return " " + std::to_string(n); }, "\r\n3cc OK SEARCH done\r\n"));
    s.ExpectLine("4cc FETCH 1:" + std::to_string(kMessages) + " (UID RFC822.SIZE)")
        .Then(SendLines({}, [](int n) {
            return "* " + std::to_string(n) + " FETCH (UID " + std::to_string(3 * n) + " RFC822.SIZE 40)\r\n";
        }, "4cc OK FETCH done\r\n"));
}

std::string ImapKey(int n)
{
    return "127.0.0.1!joe!" + std::to_string(3 * n);
}

class BigMailbox : public FetchFixture {
protected:
    void ExpectCleanConversation(ScriptedLineServer& server)
    {
        EXPECT_TRUE(server.WaitForConversations(1, 60000));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front() << "\n" << LogText();
    }
    // A mailbox of `count` messages whose server names the UIDs and the
    // sizes in responses of their own, listed and its newest one fetched.
    void ExpectSplitAnswersListed(int count, bool uidsFirst);
    // Runs the session; the seconds it took.
    double TimedFetch(const POP3_IMAP_Properties& account)
    {
        const auto started = std::chrono::steady_clock::now();
        Fetch(account);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
};

TEST_F(BigMailbox, AMillionPop3MessagesAreListedAndTheNewOnesFetched)
{
    // Left on the server (mode 1); two messages a pass.
    m_config.maxnrinonepass = 2;
    Script s = Pop3Login();
    ListPop3Messages(s);
    s.ExpectLine("RETR 1").Send("+OK\r\nSubject: one\r\n\r\nbody\r\n.\r\n");
    s.ExpectLine("RETR 2").Send("+OK\r\nSubject: two\r\n\r\nbody\r\n.\r\n");
    s.ExpectLine("QUIT").Send("+OK\r\n").Close();
    ScriptedLineServer server(s);
    POP3_IMAP_Properties account = Account(server.Port());
    account.Leave_Mail_on_Host = kLeaveMailKeep;

    ResetPeakRss();
    const double seconds = TimedFetch(account);
    const long peakKb = PeakRssKb();
    ExpectCleanConversation(server);
    std::printf("1,000,000 POP3 UIDs: %.1f s, peak RSS %ld MB\n", seconds, peakKb / 1024);

    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MailsOnServer, kMessages, 0))) << LogText();
    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"Subject: one\r\n\r\nbody\r\n", "Subject: two\r\n\r\nbody\r\n"}));
    EXPECT_EQ(UidKeys(), (std::vector<std::string>{Pop3Key(1), Pop3Key(2)}));
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, kPeakRssCeilingKb);
    }
}

TEST_F(BigMailbox, AMillionImapMessagesAreListedAndTheNewestFetched)
{
    m_config.maxnrinonepass = 1;
    Script s = ImapLogin();
    ListImapMessages(s);
    s.ExpectLine("kavrin5cc FETCH " + std::to_string(kMessages) + " (BODY.PEEK[])");
    s.Send("* " + std::to_string(kMessages) + " FETCH (BODY[] {25}\r\nSubject: newest\r\n\r\nbody\r\n)\r\nkavrin5cc OK\r\n");
    s.ExpectLine("6cc EXPUNGE").Send("6cc OK\r\n");
    s.ExpectLine("7cc LOGOUT").Send("* BYE\r\n").Close();
    ScriptedLineServer server(s);
    POP3_IMAP_Properties account = Account(server.Port(), true);
    account.Leave_Mail_on_Host = kLeaveMailKeep;

    ResetPeakRss();
    const double seconds = TimedFetch(account);
    const long peakKb = PeakRssKb();
    ExpectCleanConversation(server);
    std::printf("1,000,000 IMAP messages: %.1f s, peak RSS %ld MB\n", seconds, peakKb / 1024);

    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MailsOnServer, kMessages, 0))) << LogText();
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: newest\r\n\r\nbody\r\n"});
    EXPECT_EQ(UidKeys(), std::vector<std::string>{ImapKey(kMessages)});
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, kPeakRssCeilingKb);
    }
}

// A server that names messages without end, each with an id of its own:
// the listing is refused at the bound on what the session keeps of it
// (entries, ids and their index together), and costs the process no more
// than that bound and a little besides.
TEST_F(BigMailbox, AnEndlessListingOfDistinctIdsIsRefusedAtItsBoundAndCostsNoMore)
{
    Script s = Pop3Login();
    s.ExpectLine("UIDL").Then([](Session& session) {
        std::string block = "+OK\r\n";
        for (int n = 1;; ++n) {
            block += std::to_string(n) + " endless-" + Uid(n) + "-" + Uid(n + 1).substr(0, 12) + "\r\n";
            if (block.size() >= (64u << 10)) {
                if (!session.Send(block))
                    return false;
                block.clear();
            }
        }
    });
    ScriptedLineServer server(s);

    ResetPeakRss();
    const long startKb = PeakRssKb();
    const double seconds = TimedFetch(Account(server.Port()));
    const long peakKb = PeakRssKb();
    server.Stop();
    std::printf("endless UIDL: refused after %.1f s, peak RSS %ld MB, %ld MB above the start\n", seconds,
                peakKb / 1024, (peakKb - startKb) / 1024);

    EXPECT_TRUE(LoggedStart(kFailed + Text(TextId::UniqueIdsTooLong, "UIDL", kMaxKeptListingBytes))) << LogText();
    EXPECT_EQ(server.Received().find("RETR"), std::string::npos);
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb - startKb, static_cast<long>(kMaxKeptListingBytes / 1024) + 8 * 1024);
    }
}

// The cycle after the first: every message of the million was downloaded
// before and left on the server. The cycle loads the downloaded-UID list
// from its file, holds the listing against it, ages it and saves it again:
// nothing is fetched twice, nothing is lost from the list, and the list
// costs no more than the ceiling allows.
TEST_F(BigMailbox, AMillionKnownMessagesAreNotFetchedAgainInTheNextCycle)
{
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        Script s = imap ? ImapLogin() : Pop3Login();
        if (imap) {
            ListImapMessages(s);
            s.ExpectLine("5cc EXPUNGE").Send("5cc OK\r\n");
            s.ExpectLine("6cc LOGOUT").Send("* BYE\r\n").Close();
        } else {
            ListPop3Messages(s);
            s.ExpectLine("QUIT").Send("+OK\r\n").Close();
        }
        ScriptedLineServer::Options options;
        options.record = false;
        ScriptedLineServer server(s, options);
        const auto account = std::make_shared<POP3_IMAP_Properties>(Account(server.Port(), imap));
        account->Leave_Mail_on_Host = kLeaveMailKeep;
        m_config.Mailboxes = {account};
        const auto key = [imap](int n) { return imap ? ImapKey(n) : Pop3Key(n); };

        // What the first cycle left: the whole mailbox, downloaded an hour ago.
        const int64_t downloaded = static_cast<int64_t>(std::time(nullptr)) - 3600;
        m_state.m_uidList.clear();
        for (int n = 1; n <= kMessages; ++n)
            m_state.m_uidList.emplace_back(key(n), downloaded);
        m_app.SaveUidList();
        m_app.FreeUidList();
        m_log.lines.clear();

        ResetPeakRss();
        const auto started = std::chrono::steady_clock::now();
        m_app.LoadUidList();
        Fetch(*account);
        m_app.AgeUidList();
        m_app.SaveUidList();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const long peakKb = PeakRssKb();
        ExpectCleanConversation(server);
        std::printf("%s, 1,000,000 UIDs known: %.1f s, peak RSS %ld MB\n", imap ? "IMAP" : "POP3", seconds,
                    peakKb / 1024);

        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MailsOnServer, kMessages, kMessages))) << LogText();
        EXPECT_TRUE(QueuedFiles().empty());
        m_app.FreeUidList();
        m_app.LoadUidList();
        ASSERT_EQ(m_state.m_uidList.size(), static_cast<std::size_t>(kMessages));
        EXPECT_EQ(m_state.m_uidList.front().m_strKey, key(1));
        EXPECT_EQ(m_state.m_uidList.At(kMessages / 2).m_strKey, key(kMessages / 2 + 1));
        EXPECT_EQ(m_state.m_uidList.back().m_strKey, key(kMessages));
        EXPECT_EQ(m_state.m_uidList.back().m_time, downloaded);
        m_app.FreeUidList();
        if (!kSanitizerBuild) {
            EXPECT_LT(peakKb, kPeakRssCeilingKb);
        }
    }
}

// A server that names each message's UID and its size in responses of
// their own, as IMAP allows: side by side, or all the UIDs first and the
// sizes after them (so that every message waits for its second half). The
// mailbox is listed whole either way, within the bound on what a listing
// keeps and the ceiling on the process's memory.
void BigMailbox::ExpectSplitAnswersListed(int count, bool uidsFirst)
{
    SCOPED_TRACE(std::to_string(count) + (uidsFirst ? " messages, all UIDs first" : " messages, side by side"));
    const auto uidLine = [](int n) { return "* " + std::to_string(n) + " FETCH (UID " + std::to_string(3 * n) + ")\r\n"; };
    const auto sizeLine = [](int n) { return "* " + std::to_string(n) + " FETCH (RFC822.SIZE 40)\r\n"; };
    m_config.maxnrinonepass = 1;
    Script s = ImapLogin();
    s.ExpectLine("3cc SEARCH UNDELETED")
        .Then(SendLines("* SEARCH", [](int n) { return " " + std::to_string(n); }, "\r\n3cc OK SEARCH done\r\n",
                        count));
    s.ExpectLine("4cc FETCH 1:" + std::to_string(count) + " (UID RFC822.SIZE)");
    if (uidsFirst) {
        s.Then(SendLines({}, uidLine, {}, count)).Then(SendLines({}, sizeLine, "4cc OK FETCH done\r\n", count));
    } else {
        s.Then(SendLines({}, [uidLine, sizeLine](int n) { return uidLine(n) + sizeLine(n); }, "4cc OK FETCH done\r\n", count));
    }
    s.ExpectLine("kavrin5cc FETCH " + std::to_string(count) + " (BODY.PEEK[])");
    s.Send(BodyReply(count, "Subject: newest\r\n\r\nbody\r\n", "kavrin5cc"));
    s.ExpectLine("6cc EXPUNGE").Send("6cc OK\r\n");
    s.ExpectLine("7cc LOGOUT").Send("* BYE\r\n").Close();
    ScriptedLineServer server(s);
    POP3_IMAP_Properties account = Account(server.Port(), true);
    account.Leave_Mail_on_Host = kLeaveMailKeep;
    m_log.lines.clear();
    m_state.m_uidList.clear();

    ResetPeakRss();
    const double seconds = TimedFetch(account);
    const long peakKb = PeakRssKb();
    ExpectCleanConversation(server);
    std::printf("%d IMAP messages, split answers (%s): %.1f s, peak RSS %ld MB\n", count,
                uidsFirst ? "UIDs first" : "side by side", seconds, peakKb / 1024);

    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MailsOnServer, count, 0))) << LogText();
    EXPECT_EQ(QueuedFiles(), std::vector<std::string>{"Subject: newest\r\n\r\nbody\r\n"});
    EXPECT_EQ(UidKeys(), std::vector<std::string>{ImapKey(count)});
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, kPeakRssCeilingKb);
    }
    m_app.FreeQueue();
}

TEST_F(BigMailbox, AHundredThousandMessagesWithSplitUidAndSizeAnswersAreListed)
{
    for (const bool uidsFirst : {false, true})
        ExpectSplitAnswersListed(100000, uidsFirst);
}

// Every message of a million waits for its size at once: what the halves
// hold meanwhile stays within the bound beside the listing itself.
TEST_F(BigMailbox, AMillionMessagesWhoseServerSendsEveryUidBeforeEverySizeAreListed)
{
    ExpectSplitAnswersListed(kMessages, true);
}

// The mail with the long line: a header, then base64 without line breaks.
const std::string kBigHead = "Subject: big\r\nContent-Transfer-Encoding: base64\r\n\r\n";
constexpr std::size_t kBigLine = 10u << 20;
const std::string kBigTail = "\r\nend\r\n";

char Base64At(std::size_t i)
{
    return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7) % 64];
}

// Sends `before`, the mail with the long line, and `after`, made as it is
// sent: the server holds no copy of it.
ScriptedLineServer::Step SendBigMail(std::string before, std::string after)
{
    return [before = std::move(before), after = std::move(after)](Session& session) {
        if (!session.Send(before + kBigHead))
            return false;
        std::string block;
        for (std::size_t at = 0; at < kBigLine; at += block.size()) {
            block.resize(std::min<std::size_t>(64u << 10, kBigLine - at));
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = Base64At(at + i);
            if (!session.Send(block))
                return false;
        }
        return session.Send(kBigTail + after);
    };
}

bool IsTheBigMail(const std::string& file)
{
    if (file.size() != kBigHead.size() + kBigLine + kBigTail.size() || file.compare(0, kBigHead.size(), kBigHead) != 0
        || file.compare(file.size() - kBigTail.size(), kBigTail.size(), kBigTail) != 0)
        return false;
    for (std::size_t i = 0; i < kBigLine; ++i)
        if (file[kBigHead.size() + i] != Base64At(i))
            return false;
    return true;
}

TEST_F(BigMailbox, ALineOfTenMegabytesArrivesWholeBetweenTwoGoodMessages)
{
    const std::string one = "Subject: one\r\n\r\nfirst\r\n";
    const std::string three = "Subject: three\r\n\r\nthird\r\n";
    const std::string size = std::to_string(kBigHead.size() + kBigLine + kBigTail.size());

    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        Script s;
        if (!imap) {
            s = Pop3Login();
            s.ExpectLine("UIDL").Send("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
            s.ExpectLine("LIST").Send("+OK\r\n1 23\r\n2 " + size + "\r\n3 25\r\n.\r\n");
            s.ExpectLine("RETR 1").Send("+OK\r\n" + one + ".\r\n");
            s.ExpectLine("RETR 2").Then(SendBigMail("+OK\r\n", ".\r\n"));
            s.ExpectLine("RETR 3").Send("+OK\r\n" + three + ".\r\n");
            s.ExpectLine("DELE 1").Send("+OK\r\n").ExpectLine("DELE 2").Send("+OK\r\n");
            s.ExpectLine("DELE 3").Send("+OK\r\n").ExpectLine("QUIT").Send("+OK\r\n").Close();
        } else {
            // Search order 3 2 1: the session takes them as 1 2 3.
            s = ImapLogin();
            s.ExpectLine("3cc SEARCH UNDELETED").Send("* SEARCH 3 2 1\r\n3cc OK\r\n");
            s.ExpectLine("4cc FETCH 3,2,1 (UID RFC822.SIZE)")
                .Send("* 3 FETCH (UID 3 RFC822.SIZE 25)\r\n* 2 FETCH (UID 2 RFC822.SIZE " + size
                      + ")\r\n* 1 FETCH (UID 1 RFC822.SIZE 23)\r\n4cc OK\r\n");
            s.ExpectLine("kavrin5cc FETCH 1 (BODY.PEEK[])")
                .Send("* 1 FETCH (BODY[] {" + std::to_string(one.size()) + "}\r\n" + one + ")\r\nkavrin5cc OK\r\n");
            s.ExpectLine("kavrin6cc FETCH 2 (BODY.PEEK[])")
                .Then(SendBigMail("* 2 FETCH (BODY[] {" + size + "}\r\n", ")\r\nkavrin6cc OK\r\n"));
            s.ExpectLine("kavrin7cc FETCH 3 (BODY.PEEK[])")
                .Send("* 3 FETCH (BODY[] {" + std::to_string(three.size()) + "}\r\n" + three + ")\r\nkavrin7cc OK\r\n");
            for (int n = 1, tag = 8; n <= 3; ++n, ++tag)
                s.ExpectLine(std::to_string(tag) + "cc STORE " + std::to_string(n) + " +FLAGS (\\Seen \\Deleted)")
                    .Send(std::to_string(tag) + "cc OK\r\n");
            s.ExpectLine("11cc EXPUNGE").Send("11cc OK\r\n").ExpectLine("12cc LOGOUT").Send("* BYE\r\n").Close();
        }
        ScriptedLineServer server(s);
        m_log.lines.clear();
        m_state.m_uidList.clear();
        ResetPeakRss();
        const long startKb = PeakRssKb();
        const double seconds = TimedFetch(Account(server.Port(), imap));
        const long peakKb = PeakRssKb();
        ExpectCleanConversation(server);
        std::printf("%s, 10 MB line: %.1f s, peak RSS %ld MB, %ld KB above the start\n", imap ? "IMAP" : "POP3",
                    seconds, peakKb / 1024, peakKb - startKb);

        const auto files = QueuedFiles();
        ASSERT_EQ(files.size(), 3u) << LogText();
        EXPECT_EQ(files[0], one);
        EXPECT_TRUE(IsTheBigMail(files[1])) << "the long line did not arrive byte for byte";
        EXPECT_EQ(files[2], three);
        if (!kSanitizerBuild) {
            EXPECT_LT(peakKb, kPeakRssCeilingKb);
            EXPECT_LT(peakKb - startKb, kLongLineGrowthCeilingKb) << "the long line was gathered in memory";
        }
        m_app.FreeQueue();
    }
}

} // namespace
} // namespace kavrin::test
