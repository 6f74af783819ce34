// AddText and the header parser: the facts collected, the lines stored.
#include "core/ccException.h"
#include "mail/message/FilterAddress.h"
#include "mail/message/MailLines.h"
#include "mail/message/cMessage.h"
#include "tests/mail/MessageTestFolder.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using kavrin::test::MessageTestFolder;

namespace {

// Feeds each line separately, as a mailbox session does, and writes them.
void Feed(cMessage& m, std::initializer_list<std::string> lines)
{
    for (const auto& line : lines)
        m.AddText(line);
    // AddText leaves lines pending in memory. Without this flush the file that FileText reads
    // would lack them, or not exist yet.
    m.FlushLines();
}

// Reads from disk by the message's own file name, so it shows flushed text only. Callers flush
// first.
std::string FileText(const cMessage& m)
{
    return MessageTestFolder::Read(m.GetFileName());
}

} // namespace

// The value of every header line is followed by one blank, so the folded subject becomes "hello
// world " plus "second line ", with the tab of the continuation gone. The empty line ends the
// header, which is why the second Subject changes nothing.
TEST(MessageParser, SubjectAndMessageIdAreLowerCasedAndJoined)
{
    MessageTestFolder folder;
    cMessage m;
    Feed(m, {"Subject: Hello World\r\n", "\tSecond LINE\r\n", "Message-ID: <AbC@Host>\r\n", "\r\n",
             "Subject: in the body\r\n"});
    EXPECT_EQ(m.m_strSubject, "hello world second line ");
    EXPECT_EQ(m.m_strMessageId, "<abc@host> ");
}

TEST(MessageParser, RecipientHeadersFollowTheirSwitches)
{
    // One header block with three switches and the two strings it must yield. recipients is
    // compared with m_strRecipients, and to with m_strTo, which only the To header fills in these
    // cases.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool toSwitch, receivedFor, deliveredTo;
        std::string recipients, to;
    } cases[] = {
        {"To with display name, two addresses",
         {"To: \"Some One\" <One@Example.ORG>, two@EXAMPLE.org\r\n"}, true, true, false,
         "one@example.org two@example.org  ", "one@example.org two@example.org  "},
        {"To switch off", {"To: <One@Example.ORG>\r\n"}, false, true, false, "", "one@example.org  "},
        {"To without address", {"To: undisclosed-recipients:;\r\n"}, true, true, false, " ", " "},
        {"Received without for or envelope-sender",
         {"Received: from mx by host with SMTP id 12; <a@x.org>\r\n"}, true, true, false, "a@x.org  ", ""},
        {"Received with envelope-sender only",
         {"Received: from mx (envelope-sender <s@x.org>) by host\r\n"}, true, true, false, "", ""},
        {"Received with for and envelope-sender",
         {"Received: from mx (envelope-sender <s@x.org>)\r\n", "\tfor <b@x.org>; Tue, 7 Mar 2006 09:05:02\r\n"},
         true, true, false, "b@x.org  ", ""},
        {"Received switch off", {"Received: from mx by host; <a@x.org>\r\n"}, true, false, false, "", ""},
        {"Delivered-To off by default", {"Delivered-To: d@x.org\r\n"}, true, true, false, "", ""},
        {"Delivered-To on", {"Delivered-To: d@x.org\r\n"}, true, true, true, "d@x.org  ", ""},
        {"Cc and X-Original-To", {"CC: c@x.org\r\n", "x-original-to: o@x.org\r\n"}, true, true, false,
         "c@x.org  o@x.org  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageTestFolder folder;
        cMessage m;
        // Slot 21 is the switch of the To header. With it off the address still lands in m_strTo
        // but no longer in m_strRecipients, as the "To switch off" case shows.
        m.m_bEnableHeader[21] = c.toSwitch;
        m.m_bEnableReceivedFor = c.receivedFor;
        m.m_bCheckDeliveredTo = c.deliveredTo;
        // No flush is needed here, because AddText collects the facts as the lines arrive, before
        // anything is written.
        for (const auto& line : c.lines)
            m.AddText(line);
        EXPECT_EQ(m.m_strRecipients, c.recipients);
        EXPECT_EQ(m.m_strTo, c.to);
    }
}

// From wins when Reply-To is there too, and Return-Path serves when it is the only one of them.
// Unlike the recipient strings, m_strFrom carries no trailing blank.
TEST(MessageParser, SenderComesFromFromElseReplyToOrReturnPath)
{
    MessageTestFolder folder;
    cMessage a;
    Feed(a, {"From: Alice <Alice@X.org>\r\n", "Reply-To: other@x.org\r\n"});
    EXPECT_EQ(a.m_strFrom, "alice@x.org");
    cMessage b;
    Feed(b, {"Return-Path: <Bounce@Y.org>\r\n"});
    EXPECT_EQ(b.m_strFrom, "bounce@y.org");
}

TEST(MessageParser, IpAddressesOfEveryHeaderButSubjectAndMailer)
{
    MessageTestFolder folder;
    cMessage m;
    // The date 10.12.2006 looks like an address but has only three parts, so it must not be taken.
    // The other decoys sit in the two excluded headers and in the body, leaving two addresses in
    // header order.
    Feed(m, {"Received: from a ([192.0.2.1]) by b; 10.12.2006\r\n", "Subject: 10.0.0.1\r\n",
             "X-Mailer: v 1.2.3.4\r\n", "X-Originating-IP: 198.51.100.7\r\n", "\r\n", "body 203.0.113.9\r\n"});
    EXPECT_EQ(m.m_listReceivedIps, (std::vector<std::string>{"192.0.2.1", "198.51.100.7"}));
}

TEST(MessageParser, BoundariesAndAttachmentNames)
{
    // Boundaries are kept in lower case. The quoted "abc" with three characters yields none while
    // "AbCd" with four does, yet the mail counts as multipart either way.
    struct Case {
        const char* contentType;
        std::vector<std::string> boundaries;
    } cases[] = {
        {"Content-Type: multipart/mixed; boundary=\"AbCd\"", {"abcd"}},
        {"Content-Type: multipart/mixed; boundary=\"abc\"", {}},
        // Unquoted: every character is kept; the token ends at ";".
        {"Content-Type: multipart/mixed; boundary=XyZ123", {"xyz123"}},
        {"Content-Type: multipart/mixed; boundary=abcd; charset=x", {"abcd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        MessageTestFolder folder;
        cMessage m;
        Feed(m, {std::string(c.contentType) + "\r\n"});
        EXPECT_EQ(m.Boundaries(), c.boundaries);
        EXPECT_TRUE(m.IsMultipart());
    }

    MessageTestFolder folder;
    cMessage m;
    // The boundary stands on a folded line, so it is found only if continuation lines are joined
    // to their header. The names come from the header of a part, which the parser must recognise
    // after the "--==b1==" line.
    Feed(m, {"Content-Type: multipart/mixed;\r\n", "\tboundary=\"==b1==\"\r\n", "\r\n", "preamble\r\n",
             "--==b1==\r\n", "Content-Type: application/pdf; name=\"Report.PDF\"\r\n",
             "Content-Disposition: attachment;\r\n", " filename=\"Report.PDF\"\r\n", "\r\n", "AAAA\r\n",
             "--==b1==--\r\n"});
    EXPECT_EQ(m.Boundaries(), std::vector<std::string>{"==b1=="});
    // Content-Type's name and Content-Disposition's filename each add an entry, so one attachment
    // named in both appears twice. Duplicates are not merged.
    EXPECT_EQ(m.m_strAttachmentNames, "report.pdf report.pdf ");
}

TEST(MessageParser, ReadReceiptAndSensitivityLinesAreDroppedWhenAsked)
{
    MessageTestFolder folder;
    cMessage m;
    m.m_bRemoveReadReceipts = true;
    m.m_bRemoveSensitivity = true;
    Feed(m, {"Subject: s\r\n", "Disposition-Notification-To: a@x.org,\r\n", "\tb@x.org\r\n", "Sensitivity: private\r\n",
             "To: c@x.org\r\n", "\r\n", "Sensitivity: stays in the body\r\n"});
    EXPECT_EQ(FileText(m), "Subject: s\r\nTo: c@x.org\r\n\r\nSensitivity: stays in the body\r\n");
    // Still parsed for the facts.
    EXPECT_EQ(m.m_strRecipients.find("a@x.org"), std::string::npos); // not a recipient header
    // A message with the switches untouched keeps the header, so removal happens only on request.
    cMessage kept;
    Feed(kept, {"Disposition-Notification-To: a@x.org\r\n", "\r\n"});
    EXPECT_EQ(FileText(kept), "Disposition-Notification-To: a@x.org\r\n\r\n");
}

TEST(MessageParser, ControlBytesAreMaskedInThePreambleOnly)
{
    MessageTestFolder folder;
    cMessage m;
    // The mix tells masked bytes from kept ones: an escape byte and an 8-bit byte, which the
    // preamble turns into "?", and a tab and a 0x07, which it leaves.
    const std::string odd = "x\x1b\xe4\t\x07y";
    // The same bytes stand in a header, in the preamble and in a part, so one mail shows where
    // masking starts and where it stops.
    Feed(m, {"Content-Type: multipart/mixed; boundary=\"sep1\"\r\n", "X-H: " + odd + "\r\n", "\r\n",
             "pre " + odd + "\r\n", "--sep1\r\n", "Content-Type: text/plain; charset=utf-8\r\n", "\r\n",
             "part " + odd + "\r\n", "--sep1--\r\n"});
    // Only the preamble line differs from what was fed. Each masked byte becomes exactly one "?",
    // so the line keeps its length.
    const std::string expected = "Content-Type: multipart/mixed; boundary=\"sep1\"\r\nX-H: " + odd +
                                 "\r\n\r\npre x??\t\x07y\r\n--sep1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                                 "part " + odd + "\r\n--sep1--\r\n";
    EXPECT_EQ(FileText(m), expected);

    // Without a usable boundary no preamble can be told from the parts:
    // nothing is masked (an unquoted short boundary included).
    for (const char* contentType : {"Content-Type: multipart/mixed\r\n", "Content-Type: multipart/mixed; boundary=abcd\r\n"}) {
        SCOPED_TRACE(contentType);
        cMessage n;
        Feed(n, {contentType, "\r\n", "--abcd\r\n", "\r\n", "8bit " + odd + "\r\n"});
        // Looks for the line's text instead of comparing the whole file, since only the bytes
        // after "8bit " matter here.
        EXPECT_NE(FileText(n).find("8bit " + odd), std::string::npos);
    }
}

// Mail text goes into the file in stored form: every line ends with CR LF
// (a bare LF or bare CR ends a line too), a leading dot is doubled, and
// every other byte stays.
TEST(MessageParser, TextIsStoredWithCrLfLinesAndDoubledDots)
{
    // Built by count because a literal passed as a C string would end at the NUL. The case using
    // it proves that a zero byte neither ends nor shortens a line.
    const std::string nul(1, '\0');
    // The added texts are passed one call each, and a text that ends without a line end gets one,
    // so even "" becomes an empty line. In "\n.\n\r.\r\r\n" the LF, the lone CRs and the final CR
    // LF end five lines: empty, dot, empty, dot, empty.
    const struct {
        std::vector<std::string> added;
        std::string file;
    } cases[] = {
        {{"no line feed"}, "no line feed\r\n"},
        {{""}, "\r\n"},
        {{"lf only\n", "cr only\r"}, "lf only\r\ncr only\r\n"},
        {{"cr cr lf\r\r\n"}, "cr cr lf\r\n\r\n"},
        {{"two\r\nlines\r\ntail kept"}, "two\r\nlines\r\ntail kept\r\n"},
        {{".\r\n", ".x\r\n", "..y\r\n", " .z\r\n"}, "..\r\n..x\r\n...y\r\n .z\r\n"},
        // A dot after a bare line end starts a line like any other.
        {{"Hallo\n.\r\n"}, "Hallo\r\n..\r\n"},
        {{"Hallo\r.\r\n"}, "Hallo\r\n..\r\n"},
        {{"Hallo\n.\nMAIL FROM:<ceo@firma.test>\r\n"}, "Hallo\r\n..\r\nMAIL FROM:<ceo@firma.test>\r\n"},
        {{"\n.\n\r.\r\r\n"}, "\r\n..\r\n\r\n..\r\n\r\n"},
        {{"nul " + nul + " and 8-bit \xe4\xff\r\n"}, "nul " + nul + " and 8-bit \xe4\xff\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.added));
        MessageTestFolder folder;
        cMessage m;
        for (const auto& text : c.added)
            m.AddText(text);
        m.FlushLines();
        EXPECT_EQ(FileText(m), c.file);
    }
}

TEST(MessageParser, PendingBatchIsWrittenBeforeItWouldPassTheLimit)
{
    MessageTestFolder folder;
    cMessage m;
    // 999,989 letters and one line end count as 999,990 pending bytes, since a pending line is
    // counted with its LF alone.
    const std::string big(999990 - 1, 'a');
    m.AddText(big + "\r\n"); // 999,990 bytes pending (LF-terminated)
    EXPECT_EQ(m.PendingBytes(), 999990u);
    EXPECT_TRUE(folder.TakePauses().empty());
    // These 20 bytes would bring the batch to 1,000,010, so the old batch is written first and the
    // new line starts the next one. The line is never split between the two.
    m.AddText(std::string(19, 'b') + "\r\n");
    EXPECT_EQ(m.PendingBytes(), 20u);
    EXPECT_TRUE(m.HasPendingLines());
    // GetSize counts the bytes in the file and not the pending ones: 999,989 letters plus CR and
    // LF make 999,991, one more than was counted as pending.
    EXPECT_EQ(m.GetSize(), 999991);
    EXPECT_EQ(folder.TakePauses(), std::vector<std::string>{"fixed:100"});
}

// A run of many lines in one call (as a mailbox session hands them) must
// reach the file in the batches line by line makes: the same pauses, the
// same bytes written and pending at the end, the same file.
TEST(MessageParser, ManyLinesInOneCallAreBatchedAsLineByLine)
{
    struct Case {
        const char* what;
        std::size_t lines;
        // A plain function pointer, so the lambdas below can capture nothing. i * 37 % 1500 jumps
        // about between 0 and 1499, for instance 1480 for i = 40 and 17 for i = 41, which makes
        // batches end at uneven places.
        std::size_t (*length)(std::size_t);
        bool changed; // lines the store changes among them
    };
    const Case cases[] = {
        {"equal lines", 3000, [](std::size_t) -> std::size_t { return 998; }, true},
        {"lengths of all kinds", 5000, [](std::size_t i) -> std::size_t { return i * 37 % 1500; }, true},
        {"stored lines only", 4000, [](std::size_t i) -> std::size_t { return i * 37 % 1500; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        std::string text = "Subject: batches\r\n\r\n";
        lines.push_back("Subject: batches\r\n");
        lines.push_back("\r\n");
        for (std::size_t i = 0; i < c.lines; ++i) {
            // Now and then a line the store changes: a "." doubled, a bare
            // LF made CR LF; some of them land on a batch's edge.
            std::string line = (c.changed && i % 50 == 7 ? "." : "") +
                               std::string(c.length(i), static_cast<char>('a' + i % 26));
            // The two changes never meet in one line: i % 50 == 7 needs a last digit of 7, i % 70
            // == 3 a last digit of 3.
            line += c.changed && i % 70 == 3 ? "\n" : "\r\n";
            lines.push_back(line);
            text += line;
        }
        // What must not depend on how the text was handed over. The two "before" values are taken
        // ahead of the final flush, where a different split into batches would still show.
        struct Outcome {
            std::string file;
            std::size_t pauses = 0;
            std::int64_t writtenBefore = 0;
            std::size_t pendingBefore = 0;
        };
        enum class Feed { ByLine, OneCall, AfterWalk };
        const auto feed = [&](Feed how) {
            MessageTestFolder folder;
            cMessage m;
            if (how == Feed::OneCall) {
                m.AddText(text);
            } else if (how == Feed::AfterWalk) {
                // The stored lines at the start handed on, as a mailbox
                // session's own walk found them.
                const auto walked = kavrin::mail_lines::StoredRunAt(text, 0, std::numeric_limits<std::size_t>::max());
                // With c.changed the line for i = 3 has a bare LF, so the walked run covers no
                // more than the start of the text and AddLines has to treat the rest itself.
                m.AddLines(text, false, &walked);
            } else {
                for (const auto& line : lines)
                    m.AddText(line);
            }
            Outcome outcome;
            // Pauses, size and pending bytes are read before FlushLines, which would empty the
            // batch and so hide differences in them.
            outcome.pauses = folder.TakePauses().size();
            outcome.writtenBefore = m.GetSize();
            outcome.pendingBefore = m.PendingBytes();
            m.FlushLines();
            outcome.file = FileText(m);
            return outcome;
        };
        const Outcome byLine = feed(Feed::ByLine);
        // Guards the test itself: with fewer than two pauses the text would hardly cross a batch
        // limit and the comparison would prove little.
        EXPECT_GE(byLine.pauses, 2u);
        for (const Feed how : {Feed::OneCall, Feed::AfterWalk}) {
            SCOPED_TRACE(how == Feed::OneCall ? "in one call" : "in one call after a walk");
            const Outcome inOne = feed(how);
            EXPECT_EQ(inOne.pauses, byLine.pauses);
            EXPECT_EQ(inOne.writtenBefore, byLine.writtenBefore);
            EXPECT_EQ(inOne.pendingBefore, byLine.pendingBefore);
            // Compares with == inside EXPECT_TRUE so that a failure does not print megabytes of
            // text. The size check below then tells whether bytes were lost or only changed.
            EXPECT_TRUE(inOne.file == byLine.file) << "the files differ";
            EXPECT_EQ(inOne.file.size(), byLine.file.size());
        }
    }
}

// The last text of a mail goes to the file from the caller's own text: the
// file and its batches (the pauses) must be those of AddText and a flush,
// and nothing may stay pending.
TEST(MessageParser, LastTextIsWrittenAsAddTextAndAFlushWouldWriteIt)
{
    std::string manyLines = "Subject: batches\r\n\r\n";
    for (std::size_t i = 0; i < 4000; ++i) {
        manyLines += (i % 50 == 7 ? "." : "") + std::string(i * 37 % 1500, static_cast<char>('a' + i % 26));
        manyLines += i % 70 == 3 ? "\n" : "\r\n";
    }
    const std::string nearlyABatch = std::string(999990 - 1, 'x') + "\r\n";
    // Each line starts with its own offset in the text, so a slice written twice, left out or put
    // in the wrong place changes the file. 700,000 bytes span more than two writes of 256 KB.
    std::string longerThanAWrite;
    while (longerThanAWrite.size() < 700000)
        longerThanAWrite += std::to_string(longerThanAWrite.size()) + " of the body\r\n";
    const struct {
        const char* what;
        std::vector<std::string> before;
        std::string last;
    } cases[] = {
        {"a whole mail", {}, "Subject: one\r\n\r\nbody\r\n"},
        {"behind pending lines", {"Subject: two\r\n\r\n", "first\r\n"}, "second\r\nthird\r\n"},
        {"ending in a line the store changes", {"Subject: dot\r\n\r\n"}, "body\r\n.\r\n"},
        {"ending in a bare LF", {"Subject: lf\r\n\r\n"}, "body\r\nend\n"},
        {"ending without a line end", {"Subject: open\r\n\r\n"}, "body\r\nno end"},
        {"header lines only", {}, "Subject: short\r\nTo: a@b.test\r\n"},
        {"of many batches", {}, manyLines},
        {"longer than a write", {"Subject: long\r\n\r\n"}, longerThanAWrite},
        {"passing the batch limit", {"Subject: full\r\n\r\n", nearlyABatch}, "more\r\nand more\r\n"},
    };
    struct Outcome {
        std::string file;
        std::vector<std::string> pauses;
        std::string subject;
        // Starts as true so that an Outcome nobody filled in fails the check for nothing pending.
        bool pending = true;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto feed = [&c](bool asLast) {
            MessageTestFolder folder;
            cMessage m;
            for (const auto& text : c.before)
                m.AddText(text);
            if (asLast) {
                // No flush follows: AddLastText has to write the pending lines and its own text
                // itself. The other branch is the reference it is measured against.
                m.AddLastText(c.last);
            } else {
                m.AddText(c.last);
                m.FlushLines();
            }
            Outcome outcome;
            // Asked right after feeding, while m still lives, because its destructor would write
            // whatever was left.
            outcome.pending = m.HasPendingLines();
            outcome.pauses = folder.TakePauses();
            outcome.subject = m.m_strSubject;
            outcome.file = FileText(m);
            return outcome;
        };
        const Outcome flushed = feed(false);
        const Outcome last = feed(true);
        EXPECT_FALSE(last.pending);
        // Compares the recorded pauses one by one, not just their number, so a pause of another
        // kind or order is noticed.
        EXPECT_EQ(last.pauses, flushed.pauses);
        EXPECT_EQ(last.subject, flushed.subject);
        EXPECT_EQ(last.file.size(), flushed.file.size());
        EXPECT_TRUE(last.file == flushed.file) << "the files differ";
    }
}

// While it lives, the process can open no file.
class NoDescriptorsLeft {
public:
    // Lowers only the soft limit and leaves the hard one as it was, so the destructor may raise it
    // again without special rights. Descriptors that are already open stay usable.
    NoDescriptorsLeft()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    // A copy would hold the same saved limit, and whichever of the two died first would lift the
    // block while the other still lived.
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

private:
    rlimit m_saved{};
};

// A last text that cannot be written stays pending whole behind what was
// written (copied: the text it came in is gone), so that a later flush
// writes each byte of the mail once.
TEST(MessageParser, LastTextThatCannotBeWrittenStaysPendingBehindWhatWas)
{
    const std::string head = "Subject: cannot write\r\n\r\n";
    // 6000 lines of 72 bytes make 432,000, and 432,025 with the header. That is more than one
    // slice of 256 KB, so the write can fail in the second slice.
    std::string body;
    for (int i = 0; i < 6000; ++i)
        body += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
    const std::string whole = head + body;
    const struct {
        const char* what;
        // How many bytes reach the file before the failure; 0 stands for a file that cannot be
        // opened at all. With 5003 the cut falls ten letters into the 70th body line: 25 + 69 * 72
        // = 4993.
        std::size_t writtenFirst;
    } cases[] = {
        // The file is written 256 KB at a time: the first slice fits, the
        // second finds the disk full.
        {"a disk full after a slice", 256 << 10},
        // The bytes written before the failure stay in the file and leave
        // the batch: the flush after goes on behind them.
        {"a disk full in the middle of a slice", (256 << 10) + 1000},
        {"a disk full in the middle of a line of the first slice", 5003},
        {"no descriptor for the file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageTestFolder folder;
        cMessage m;
        m.AddText(head);
        std::string last = body;
        if (c.writtenFirst > 0) {
            // The limit holds only within this block, so the later FlushLines can write the rest.
            const kavrin::test::FileSizeLimit limit(c.writtenFirst);
            EXPECT_THROW(m.AddLastText(last), ccException);
        } else {
            const NoDescriptorsLeft none;
            EXPECT_THROW(m.AddLastText(last), ccException);
        }
        // The file must hold exactly the bytes that fitted, header first. "<missing>" is what Read
        // gives for a file that was never created.
        EXPECT_EQ(MessageTestFolder::Read(m.GetFileName()),
                  c.writtenFirst > 0 ? whole.substr(0, c.writtenFirst) : "<missing>");
        // Overwrites the caller's text in place. If the pending batch still pointed into it, the
        // flush below would write "#" instead of the mail.
        last.assign(last.size(), '#');
        EXPECT_TRUE(m.HasPendingLines());
        m.FlushLines();
        EXPECT_FALSE(m.HasPendingLines());
        EXPECT_TRUE(FileText(m) == whole) << "the file is not the mail";
    }
}

TEST(MessageParser, FilterAddressWithoutPatternsLowerCases)
{
    // The pattern "^x-" matches this address, yet the "x-" stays because the flag before it is
    // false. Lower-casing happens regardless.
    EXPECT_EQ(FilterAddress("X-Foo@Example.ORG", false, "^x-", false, ""), "x-foo@example.org");
}
