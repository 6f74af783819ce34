// Sending, searching, rewriting and copying a complete message file.
#include "core/archive/AtomicFile.h"
#include "core/ccException.h"
#include "core/config/FilterLists.h"
#include "mail/message/cMessage.h"
#include "tests/mail/MessageTestFolder.h"
#include "tests/mail/RecordingSocket.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

using kavrin::test::MessageTestFolder;
using kavrin::test::RecordingSocket;

namespace {

// A message whose file holds exactly `content` (written past the parser).
void SetFile(cMessage& m, const std::string& content)
{
    m.ClearContent();
    MessageTestFolder::Write(m.GetFileName(), content);
}

std::string File(const cMessage& m)
{
    return MessageTestFolder::Read(m.GetFileName());
}

} // namespace

TEST(MessageSend, LinesGoOutExactlyAsStoredThenTheEndOfData)
{
    MessageTestFolder folder;
    cMessage m;
    // Stored lines, a NUL inside a line, and a last line without its end.
    SetFile(m, "A\r\n..dot\r\nnul" + std::string(1, '\0') + "\r\nB");
    folder.TakePauses();
    RecordingSocket socket;
    m.SendBody(socket);
    // One block for the body, then the end of the data.
    EXPECT_EQ(socket.calls, (std::vector<std::string>{"A\r\n..dot\r\nnul" + std::string(1, '\0') + "\r\nB\r\n",
                                                      ".\r\n"}));
    EXPECT_EQ(folder.TakePauses(), std::vector<std::string>{"fixed:200"});

    // A file not written through AddText (an older version's, say) still
    // goes out as lines that end with CR LF, and none of them is "." alone:
    // the end of the data comes only after the file.
    const struct {
        std::string file;
        std::string data;
    } files[] = {
        {"lone cr\r\r\n", "lone cr\r\n\r\n"},
        {"bare\rcr\r\n", "bare\r\ncr\r\n"},
        {"bare lf\nx\n", "bare lf\r\nx\r\n"},
        {"a\r\n.\r\nMAIL FROM:<x@y>\r\n", "a\r\n..\r\nMAIL FROM:<x@y>\r\n"},
        {".x\r\n", "..x\r\n"},
        {"Hallo\r.\r\nQUIT\r\n", "Hallo\r\n..\r\nQUIT\r\n"},
        {"x\r..y\r\n", "x\r\n...y\r\n"},
        {".", "..\r\n"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(testing::PrintToString(f.file));
        SetFile(m, f.file);
        RecordingSocket out;
        m.SendBody(out);
        EXPECT_EQ(out.received, f.data + ".\r\n");
    }

    // A file of whole lines goes out unchanged, with nothing between it and
    // the end of the data.
    const std::string text = "Subject: s\r\n\r\nline\r\n\r\n";
    SetFile(m, text);
    RecordingSocket whole;
    m.SendBody(whole);
    EXPECT_EQ(whole.received, text + ".\r\n");

    // A body of many blocks: the same bytes, each send a large block.
    cMessage big;
    std::string lines;
    for (int i = 0; lines.size() < 300 * 1024; ++i)
        lines += (i % 7 == 0 ? ".." : "") + std::string("line ") + std::to_string(i) + "\r\n";
    SetFile(big, lines);
    RecordingSocket bigSocket;
    big.SendBody(bigSocket);
    EXPECT_EQ(bigSocket.received, lines + ".\r\n");
    EXPECT_EQ(bigSocket.calls.size(), 5u + 1u) << "64 KB blocks and the end of data";
    for (std::size_t i = 0; i + 2 < bigSocket.calls.size(); ++i)
        EXPECT_GE(bigSocket.calls[i].size(), 64u * 1024u);
}

// The data of a file as its lines read one by one would make it: a line
// ends at LF (one CR before it dropped), a bare CR inside ends a line too,
// a file line's single leading "." is doubled, one after a bare CR always.
std::string DataLineByLine(const std::string& file)
{
    std::string data;
    for (std::size_t pos = 0; pos < file.size();) {
        const std::size_t lf = file.find('\n', pos);
        std::string line = file.substr(pos, lf == std::string::npos ? lf : lf - pos);
        pos = lf == std::string::npos ? file.size() : lf + 1;
        if (lf != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t cr = line.find('\r');
        const std::string first = line.substr(0, cr);
        data += (!first.empty() && first[0] == '.' && (first.size() == 1 || first[1] != '.') ? "." : "") + first + "\r\n";
        while (cr != std::string::npos) {
            const std::size_t from = cr + 1;
            cr = line.find('\r', from);
            const std::string next = line.substr(from, cr == std::string::npos ? cr : cr - from);
            data += (!next.empty() && next[0] == '.' ? "." : "") + next + "\r\n";
        }
    }
    return data;
}

TEST(MessageSend, FilesOfAnyShapeGoOutInBoundedBlocksAsTheirLinesRead)
{
    MessageTestFolder folder;
    // Stored lines mixed with bare CRs and LFs, dots and lines far longer
    // than the reader's buffer, so that every mark falls on a buffer's edge
    // somewhere: the blocks must carry what a line-by-line reading makes.
    std::mt19937 random(36);
    const std::string marks[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\r", "\n", ".", "..", "\r\r\n"};
    for (int round = 0; round < 24; ++round) {
        std::string file;
        const std::size_t size = round < 4 ? 5u : (round % 3 == 0 ? 1500000u : 400000u);
        while (file.size() < size) {
            const auto pick = random() % 20;
            if (pick < 9)
                file += marks[pick];
            else if (pick == 19 && round % 2 == 1)
                file += std::string(300000 + random() % 300000, 'L'); // one line of several buffers
            else
                file += std::string(random() % 120, static_cast<char>('a' + pick));
        }
        SCOPED_TRACE(round);
        cMessage m;
        SetFile(m, file);
        RecordingSocket socket;
        m.SendBody(socket);
        ASSERT_EQ(socket.received, DataLineByLine(file) + ".\r\n");
        std::size_t largest = 0;
        for (const auto& call : socket.calls)
            largest = std::max(largest, call.size());
        EXPECT_LT(largest, 1000000u) << "a long line goes out in pieces, never whole";
        m.RemoveFile();
    }
}

TEST(MessageSend, MarksAtEveryPlaceOfTheReadersBlocksGoOutAsTheirLinesRead)
{
    MessageTestFolder folder;
    // The reader takes the file's stored lines a block of bytes at a time:
    // a single leading dot, a bare CR or LF and a CR LF cut by a block's
    // edge, at every place of the first blocks, must be mended as line by
    // line.
    cMessage m;
    for (std::size_t shift = 0; shift < 140; ++shift) {
        for (const char* mark : {".x", ".", "..y", "\r", "\n", "a\rb", "a\nb"}) {
            std::string file = std::string(shift, 'a') + "\r\n" + mark + "\r\n";
            for (int i = 0; i < 8; ++i)
                file += "line of the rest " + std::to_string(i) + "\r\n";
            SCOPED_TRACE(testing::PrintToString(file));
            SetFile(m, file);
            RecordingSocket socket;
            m.SendBody(socket);
            ASSERT_EQ(socket.received, DataLineByLine(file) + ".\r\n");
        }
    }
}

TEST(MessageSend, AReceivedMailGoesOutAsItsFileHoldsItInBlocksThatEndAtLineEnds)
{
    MessageTestFolder folder;
    // Received as a mailbox hands it over: lines with every kind of end,
    // leading dots, lines longer than a block, text cut anywhere between
    // two calls, and a last line whose end never came.
    std::mt19937 random(17);
    const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const std::size_t size = round < 4 ? 3u : (round % 2 == 0 ? 90000u : 700000u);
        std::string text;
        while (text.size() < size) {
            const auto pick = random() % 40;
            const std::size_t length = pick == 0 ? 70000 + random() % 120000 : random() % 100;
            text += (pick % 7 == 1 ? "." : "") + std::string(length, static_cast<char>('a' + pick % 26)) +
                    ends[random() % 5];
        }
        cMessage m;
        m.BeginReceiving();
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t piece = std::min<std::size_t>(text.size() - pos, 1 + random() % 9000);
            // AddText takes whole lines: a piece ends after a line end.
            const std::size_t end = text.find_last_of("\r\n", pos + piece - 1);
            const std::size_t to = end == std::string::npos || end < pos ? text.size() : end + 1;
            m.AddText(std::string_view(text).substr(pos, to - pos));
            pos = to;
        }
        if (round % 2 == 1)
            m.AddLinePiece(".open", false);
        m.CompleteReceiving();
        const std::string file = File(m);
        RecordingSocket socket;
        m.SendBody(socket);
        ASSERT_EQ(socket.received, DataLineByLine(file) + ".\r\n");
        for (std::size_t i = 0; i + 2 < socket.calls.size(); ++i) {
            EXPECT_GE(socket.calls[i].size(), 64u * 1024u) << i;
            EXPECT_TRUE(socket.calls[i].ends_with("\r\n")) << i;
        }
        m.RemoveFile();
    }
}

TEST(MessageSend, AReceivedMailWhoseFileWasWrittenOtherwiseHasItsLinesMended)
{
    MessageTestFolder folder;
    // After each of these the file is no longer the batch the mail was
    // received into; what it holds goes out mended, and no line of it is
    // "." alone before the end of the data.
    const std::string foreign = "a\r\n.\r\nRCPT TO:<x@y>\nb\rc\r\n";
    const struct {
        const char* what;
        std::function<void(cMessage&)> change;
    } changes[] = {
        {"emptied and written by another", [&](cMessage& m) {
             m.ClearContent();
             MessageTestFolder::Write(m.GetFileName(), foreign);
         }},
        {"taken over", [&](cMessage& m) {
             MessageTestFolder::Write("other.msg", foreign);
             ASSERT_TRUE(m.TakeOverFile("other.msg", {}));
         }},
        {"a write that failed halfway", [](cMessage& m) {
             // The batch is written again after the part of it that went
             // in at the first try: "\r\n." and then the whole batch.
             m.AddText("\r\n.\r\nRCPT TO:<x@y>\r\n");
             struct rlimit old {};
             ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
             auto* previous = std::signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = old;
             small.rlim_cur = std::filesystem::file_size(m.GetFileName()) + 3;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
             EXPECT_THROW(m.FlushLines(), ccException);
             ::setrlimit(RLIMIT_FSIZE, &old);
             std::signal(SIGXFSZ, previous);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        cMessage m;
        m.BeginReceiving();
        m.AddText("Subject: s\r\n\r\nbody\r\n");
        m.CompleteReceiving();
        c.change(m);
        m.FlushLines();
        const std::string file = File(m);
        RecordingSocket socket;
        m.SendBody(socket);
        EXPECT_EQ(socket.received, DataLineByLine(file) + ".\r\n");
        EXPECT_EQ(socket.received.find("\r\n.\r\n"), socket.received.size() - 5);
        m.RemoveFile();
    }
}

TEST(MessageSend, RefusedSendsAreRetriedForBodyAndEndOfData)
{
    MessageTestFolder folder;
    cMessage m;
    SetFile(m, std::string(28, 'x') + "\r\n");
    folder.TakePauses();
    RecordingSocket socket;
    // The body refused once, then the end of the data twice: each refused
    // piece goes again whole after a pause.
    socket.script = {false, true, false, false, true};
    m.SendBody(socket);
    EXPECT_EQ(socket.received, std::string(28, 'x') + "\r\n" + ".\r\n");
    EXPECT_EQ(socket.calls, (std::vector<std::string>{std::string(28, 'x') + "\r\n", std::string(28, 'x') + "\r\n",
                                                      ".\r\n", ".\r\n", ".\r\n"}));
    EXPECT_EQ(folder.TakePauses(),
              (std::vector<std::string>{"retry:100", "fixed:200", "retry:100", "retry:100"}));
}

TEST(MessageSend, SocketThatTakesNothingFailsAfterOneHundredRetries)
{
    MessageTestFolder folder;
    cMessage m;
    SetFile(m, "Subject: x\r\nbody\r\n");
    folder.TakePauses();
    RecordingSocket socket;
    // The body goes out; the end of the data never does.
    socket.script = {true};
    socket.refuseAfterScript = true;
    try {
        m.SendBody(socket);
        FAIL() << "no failure";
    } catch (const ccException& e) {
        EXPECT_EQ(e.GetReason(), "Exchange beendete unerwartet den Mailempfang nach 18 bytes.");
    }
    EXPECT_EQ(folder.TakePauses().size(), 1u + 100u) << "the pause before the end, then the retries";
    EXPECT_EQ(socket.calls.size(), 1u + 101u);
}

TEST(MessageSearch, HeaderAndBody)
{
    MessageTestFolder folder;
    cMessage plain;
    SetFile(plain, "Subject: x\r\nX-Long: first\r\n\tFolded Needle\r\n\r\nBody Text here\r\n");
    EXPECT_TRUE(plain.HeaderContains("folded needle"));
    EXPECT_FALSE(plain.HeaderContains("body text"));
    EXPECT_TRUE(plain.BodyContains("body text"));
    EXPECT_FALSE(plain.BodyContains("folded needle"));

    cMessage multi;
    SetFile(multi,
            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"  // 2 chars: not a boundary
            "\r\nbody of a mail without usable boundary\r\n");
    EXPECT_TRUE(multi.BodyContains("without usable"));

    cMessage parts;
    SetFile(parts,
            "Content-Type: multipart/mixed; boundary=\"sep-1\"\r\n\r\n"
            "preamble words\r\n"
            "--sep-1\r\nContent-Type: text/plain\r\n\r\nfirst part words\r\n"
            "--sep-1\r\nContent-Type: text/plain; name=\"a.txt\"\r\n\r\nattachment words\r\n"
            "--sep-1--\r\n");
    EXPECT_TRUE(parts.BodyContains("first part"));
    EXPECT_FALSE(parts.BodyContains("attachment words"));
    EXPECT_FALSE(parts.BodyContains("preamble"));

    cMessage gone;
    EXPECT_THROW((void)gone.BodyContains("x"), ccException);
}

// The Text and Header word lists match the mail as a reader sees it: in
// any case, whatever the charset and transfer encoding of the searched part,
// in the same lines the plain searches look at.
TEST(MessageSearch, WordListsMatchBodyAndHeaderAsAReaderSeesThem)
{
    MessageTestFolder folder;
    const std::string utf8Plain = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
    const std::string latin1Plain = "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\n";
    const std::string mixed = "Content-Type: multipart/mixed;\r\n\tboundary=\"sep-1\"\r\nContent-Transfer-Encoding: 7bit\r\n";
    const struct {
        const char* form;
        std::string file;
        bool hit;
    } bodies[] = {
        {"UTF-8", utf8Plain + "\r\nEine überraschung für Sie\r\n", true},
        {"UTF-8, no charset named", "Subject: x\r\n\r\nEine ÜBERRASCHUNG\r\n", true},
        {"Latin-1", latin1Plain + "\r\nEine \xDC" "BERRASCHUNG f\xFCr Sie\r\n", true},
        {"Latin-1, no charset named", "Subject: x\r\n\r\nEine \xDC" "berraschung\r\n", true},
        {"quoted-printable Latin-1",
         latin1Plain + "Content-Transfer-Encoding: quoted-printable\r\n\r\nEine =DCberraschung f=FCr Sie\r\n", true},
        {"quoted-printable UTF-8 over a soft line break",
         utf8Plain + "Content-Transfer-Encoding: Quoted-Printable\r\n\r\nEine =C3=9Cber=\r\nraschung f=C3=BCr Sie\r\n",
         true},
        {"base64 UTF-8 over two lines",
         utf8Plain + "Content-Transfer-Encoding: BASE64\r\n\r\nRWluZSDDnEJFUlJBU0NIVU\r\n"
                     "5HIGbDvHIgU2llDQpad2VpdGUgWmVpbGUNCg==\r\n",
         true},
        {"first part quoted-printable Latin-1 under a 7bit mail",
         mixed + "\r\npreamble\r\n--sep-1\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n=DCBERRASCHUNG\r\n--sep-1\r\n"
                 "Content-Type: application/octet-stream\r\n\r\nAAAA\r\n--sep-1--\r\n",
         true},
        {"only in a later part",
         mixed + "\r\n--sep-1\r\nContent-Type: text/plain\r\n\r\nHallo\r\n--sep-1\r\nContent-Type: text/plain\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\nQW5oYW5nIG1pdCDDnGJlcnJhc2NodW5n\r\n--sep-1--\r\n",
         false},
        {"only in the header", "X-Werbung: Überraschung\r\n\r\nHallo\r\n", false},
    };
    for (const auto& c : bodies) {
        cMessage m;
        SetFile(m, c.file);
        for (const char* entry : {"Überraschung", "ÜBERRASCHUNG", "\xDC" "berraschung"}) {
            FilterLists lists;
            lists.Text = {"gewinn", entry};
            std::string reason;
            EXPECT_EQ(lists.Match(m, reason), c.hit) << c.form << ", entry " << entry;
            if (c.hit) {
                EXPECT_EQ(reason, "Mailtext enthält 'überraschung'") << c.form;
            }
        }
    }

    const struct {
        const char* form;
        const char* header;
        bool hit;
    } headers[] = {
        {"UTF-8", "X-Werbung: Eine Überraschung\r\n", true},
        {"Latin-1", "X-Werbung: eine \xDC" "BERRASCHUNG\r\n", true},
        {"encoded word", "Subject: =?ISO-8859-1?Q?Eine_=DCberraschung?=\r\n", true},
        {"encoded words over a folded line", "X-Werbung: =?UTF-8?Q?Eine_=C3=9C?=\r\n =?UTF-8?B?YmVycmFzY2h1bmc=?=\r\n",
         true},
        {"only in the body", "X-Werbung: nichts\r\n", false},
    };
    for (const auto& c : headers) {
        cMessage m;
        SetFile(m, std::string("From: a@example.org\r\n") + c.header + "\r\nUEBERRASCHUNG \xDC" "berraschung\r\n");
        FilterLists lists;
        lists.Header = {"ÜBERRASCHUNG"};
        std::string reason;
        EXPECT_EQ(lists.Match(m, reason), c.hit) << c.form;
        if (c.hit) {
            EXPECT_EQ(reason, "Mail Header enthält 'überraschung'") << c.form;
        }
    }
}

TEST(MessageRewrite, ReplaceSubjectChangesTheHeaderFieldOnly)
{
    MessageTestFolder folder;
    cMessage m;
    SetFile(m,
            "From: a@x.org\r\nSubject: Old\r\n  folded old part\r\nTo: b@x.org\r\n\r\n"
            "---- forwarded ----\r\nsubject: forwarded one\r\n");
    m.ReplaceSubject("[SPAM] New");
    EXPECT_EQ(File(m),
              "From: a@x.org\r\nSubject: [SPAM] New\r\nTo: b@x.org\r\n\r\n"
              "---- forwarded ----\r\nsubject: forwarded one\r\n\r\n");
    EXPECT_EQ(m.m_strSubject, "[spam] new ");
    EXPECT_EQ(m.m_strFrom, "a@x.org");
    EXPECT_TRUE(!m.HasPendingLines());
    EXPECT_FALSE(std::filesystem::exists(m.GetFileName() + ".new"));

    struct Case {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"no subject", "From: a@x.org\r\n\r\nbody\r\n", "From: a@x.org\r\nSubject: S\r\n\r\nbody\r\n\r\n"},
        {"no empty line", "From: a@x.org\r\n", "From: a@x.org\r\nSubject: S\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cMessage n;
        SetFile(n, c.before);
        n.ReplaceSubject("S");
        EXPECT_EQ(File(n), c.after);
    }
}

TEST(MessageRewrite, InsertHeaderAtTheEndOfTheHeader)
{
    MessageTestFolder folder;
    struct Case {
        std::string before, after;
    } cases[] = {
        {"Subject: s\r\n\r\nbody\r\n", "Subject: s\r\nX-Spam: yes\r\n\r\nbody\r\n\r\n"},
        {"Subject: s\r\n", "Subject: s\r\nX-Spam: yes\r\n\r\n"},
        {"Subject: s\r\n   \r\nbody\r\n", "Subject: s\r\nX-Spam: yes\r\n   \r\nbody\r\n\r\n"},
        // Stored lines stay stored: their doubled dots are not doubled again.
        {"Subject: s\r\n\r\n..\r\n...x\r\n", "Subject: s\r\nX-Spam: yes\r\n\r\n..\r\n...x\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        cMessage m;
        SetFile(m, c.before);
        m.InsertHeader("X-Spam", "yes");
        EXPECT_EQ(File(m), c.after);
        EXPECT_EQ(m.m_strSubject, "s ");
    }
}

TEST(MessageRewrite, FailedRewriteLeavesFileAndFactsAsTheyWere)
{
    MessageTestFolder folder;
    cMessage m;
    m.AddText("Subject: Original\r\n\r\nbody\r\n");
    m.FlushLines();
    const std::string before = File(m);
    // Every name the temporary file could take is in use: it cannot be created.
    for (const std::string& name : kavrin::AtomicFile::TemporaryNames(m.GetFileName()))
        std::filesystem::create_directory(name);
    EXPECT_THROW(m.ReplaceSubject("new"), ccException);
    EXPECT_THROW(m.InsertHeader("X-A", "b"), ccException);
    EXPECT_THROW(m.WrapAsAttachment("head\r\n", "b"), ccException);
    EXPECT_EQ(File(m), before);
    EXPECT_EQ(m.m_strSubject, "original ");
    EXPECT_TRUE(!m.HasPendingLines());
}

TEST(MessageRewrite, WrapAsAttachmentKeepsTheOldBytes)
{
    MessageTestFolder folder;
    cMessage m;
    const std::string old = "Subject: virus\r\n\r\n" + std::string(20000, 'v') + "\r\n";
    SetFile(m, old);
    m.m_strSubject = "virus ";
    // The head quotes a peer's reply, bare LF and lone dot included: it is
    // written in stored form like every other line of the file.
    m.WrapAsAttachment("Subject: Alert\r\n\r\n550 no\n.\r\n--bnd\r\n", "bnd");
    EXPECT_EQ(File(m), "Subject: Alert\r\n\r\n550 no\r\n..\r\n--bnd\r\n" + old + "\r\n--bnd--");
    EXPECT_EQ(m.m_strSubject, "virus ");
}

TEST(MessageCopy, CopyToFolderNeverOverwrites)
{
    MessageTestFolder folder;
    cMessage m;
    SetFile(m, "first\r\n");
    EXPECT_FALSE(m.CopyToFolder("badmail", "eml")) << "folder missing";
    std::filesystem::create_directory("badmail");
    ASSERT_TRUE(m.CopyToFolder("badmail", "eml"));
    std::string target = m.GetFileName();
    target.replace(target.size() - 4, 4, ".eml");
    EXPECT_EQ(MessageTestFolder::Read("badmail/" + target), "first\r\n");
    MessageTestFolder::Write(m.GetFileName(), "second\r\n");
    EXPECT_FALSE(m.CopyToFolder("badmail", "eml"));
    EXPECT_EQ(MessageTestFolder::Read("badmail/" + target), "first\r\n");
    ASSERT_TRUE(m.CopyToFolder("badmail", ""));
    EXPECT_EQ(MessageTestFolder::Read("badmail/" + m.GetFileName()), "second\r\n");
}

TEST(MessageCopy, CopyToFolderWritesTheMailAsReceived)
{
    MessageTestFolder folder;
    std::filesystem::create_directory("toolarge");
    cMessage m;
    // Stuffed lines where a read of the file ends: one begins a read, one
    // has its first dot as the last byte of a read. Behind them, lines of a
    // file that is no stored form (an older version's): a lone leading dot
    // and a bare LF, text after a bare CR, a last line without its end.
    const std::string first(65524, 'f');  // the next line begins at 65536
    const std::string second(65514, 's'); // the next line's first dot is byte 131071
    SetFile(m, "A\r\n..dot\r\n" + first + "\r\n..at the boundary\r\n" + second + "\r\n..split\r\n"
                   + ".lone\nx\r.after a bare CR\r\nlast");
    ASSERT_TRUE(m.CopyToFolder("toolarge", "eml"));
    std::string target = m.GetFileName();
    target.replace(target.size() - 4, 4, ".eml");
    EXPECT_EQ(MessageTestFolder::Read("toolarge/" + target),
              "A\r\n.dot\r\n" + first + "\r\n.at the boundary\r\n" + second + "\r\n.split\r\n"
                  + ".lone\r\nx\r\n.after a bare CR\r\nlast\r\n");
    // A name that is taken keeps its file, and no half copy is left beside it.
    EXPECT_FALSE(m.CopyToFolder("toolarge", "eml"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("toolarge"), {}), 1);
}

TEST(MessageCopy, ReadLinesAndLoadFromTextFile)
{
    MessageTestFolder folder;
    MessageTestFolder::Write("source.txt", "Subject: Loaded\n\nline\r\n");
    cMessage m;
    m.LoadFromTextFile("source.txt");
    EXPECT_EQ(File(m), "Subject: Loaded\r\n\r\nline\r\n\r\n");
    EXPECT_EQ(m.m_strSubject, "loaded ");
    std::vector<std::string> lines;
    m.ReadLines(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Subject: Loaded", "", "line", "", ""}));
    cMessage none;
    EXPECT_THROW(none.LoadFromTextFile("missing.txt"), ccException);
    EXPECT_THROW(none.ReadLines(lines), ccException);
}

TEST(MessageRewrite, WriteFailureHalfwayRestoresFileAndFacts)
{
    MessageTestFolder folder;
    cMessage m;
    m.AddText("Subject: Original\r\nTo: a@x.org\r\n\r\n");
    for (int i = 0; i < 2000; ++i)
        m.AddText(std::string(70, 'b') + "\r\n");
    m.FlushLines();
    const std::string before = File(m);
    const std::string subject = m.m_strSubject;
    const std::string recipients = m.m_strRecipients;

    // A disk that fills up while the new content is written.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(m.ReplaceSubject("new"), ccException);
    EXPECT_THROW(m.WrapAsAttachment(std::string(60000, 'h'), "b"), ccException);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(File(m), before);
    EXPECT_EQ(m.m_strSubject, subject);
    EXPECT_EQ(m.m_strRecipients, recipients);
    EXPECT_TRUE(!m.HasPendingLines());
    EXPECT_FALSE(std::filesystem::exists(m.GetFileName() + ".new"));
    m.ReplaceSubject("new");
    EXPECT_EQ(m.m_strSubject, "new ");
}
