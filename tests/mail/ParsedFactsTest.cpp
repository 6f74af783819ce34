// The facts the parser collects from a corpus of mails (every input of the
// parser tests, multipart mails of the kinds the rules and the virus pass
// read, the same with address filters on, a plain mail as the benchmarks
// send, and the data-smuggling mails), compared with the facts recorded
// when the parser read every line in full. The parser may skip work on body
// lines, but never a fact: a change here is a change of what the rules, the
// passes and the delivery see. Each mail is fed line by line, as a mailbox
// session does, and as one text; both must give the same facts and file.
#include "mail/message/cMessage.h"
#include "tests/mail/MessageTestFolder.h"
#include "tests/support/SmuggledDataMails.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using kavrin::test::MessageTestFolder;

namespace {

// The switch settings a mail is read with.
enum class Switches { Defaults, AllRecipientHeaders, DropNotices, AddressFilters };

struct CorpusMail {
    const char* name;
    Switches switches;
    std::string text;
};

// Defaults takes no branch, so the message keeps the settings it was built with. The tests call
// this before the first AddText, because the settings decide which facts the parser takes from a
// line; set later, they would miss the lines already parsed.
void Apply(cMessage& m, Switches switches)
{
    if (switches == Switches::AllRecipientHeaders) {
        m.m_bCheckDeliveredTo = true;
        for (int i = cMessage::kFirstHeaderSwitch; i <= cMessage::kLastHeaderSwitch; ++i)
            m.m_bEnableHeader[static_cast<std::size_t>(i)] = true;
    } else if (switches == Switches::DropNotices) {
        m.m_bRemoveReadReceipts = true;
        m.m_bRemoveSensitivity = true;
        m.m_bEnableReceivedFor = false;
    } else if (switches == Switches::AddressFilters) {
        m.m_bFilterStart = true;
        m.m_strFilterStart = "zwei";
        m.m_bFilterEnd = true;
        m.m_strFilterEnd = "\\.org";
    }
}

// Each byte is xored in before the multiplication, and the unsigned product wraps modulo 2^64, as
// FNV-1a expects. A change here invalidates the hash in every recorded row.
std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xE4 would widen to a value with all upper bits set
        // and change the hash. The cast keeps it at 0xE4, so the recorded values hold whatever the
        // signedness of char.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Joined(const std::vector<std::string>& list)
{
    std::string out;
    for (const auto& item : list)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

// Every collected fact, and the file as a hash.
std::string Facts(cMessage& m)
{
    // The hash is taken from the file on disk, so lines the message still holds must be written
    // out first, or the hash would cover only part of the mail.
    m.FlushLines();
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(MessageTestFolder::Read(m.GetFileName()))));
    return "id=" + m.m_strMessageId + "|subject=" + m.m_strSubject + "|from=" + m.m_strFrom +
           "|recipients=" + m.m_strRecipients + "|to=" + m.m_strTo + "|names=" + m.m_strAttachmentNames +
           "|ips=" + Joined(m.m_listReceivedIps) + "|boundaries=" + Joined(m.Boundaries()) +
           "|multipart=" + (m.IsMultipart() ? "1" : "0") + "|file=" + hash;
}

// Each line with its own end, as a session hands them over.
std::vector<std::string> LinesOf(const std::string& text)
{
    // Joining the result gives back the text byte for byte, since each piece keeps its own line
    // end and nothing is dropped. An empty text gives an empty list.
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find_first_of("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        // CR LF counts as one end of two bytes, a CR or LF alone as one of one byte. For a text
        // with CR CR LF the first CR ends a line by itself, and the CR LF behind it forms a
        // second, otherwise empty line.
        end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    return lines;
}

// Some delimiter lines differ in case from the declared boundaries, and the recorded facts hold
// both boundaries in lower case, so the comparison must ignore case. The boundary inside the
// forwarded mail, nested-boundary, is not among the recorded ones, and neither is the name
// Bild.PNG found behind it.
std::string MultipartMail()
{
    // Names in body text must stay out of the facts: not-an-attachment.exe and body.html are
    // missing from the recorded names. after-inner-boundary.txt is recorded although the boundary
    // before it stands in the middle of a line, so a boundary counts there too. Rechnung 2006.PDF
    // is recorded twice, once from name and once from filename.
    return "Received: from mx.example.org ([192.0.2.10])\r\n"
           "\tby host.firma.test with ESMTP id 77; Tue, 7 Mar 2006 09:05:02 +0100\r\n"
           "\tfor <Empfang@Firma.test>\r\n"
           "From: \"Absender\" <Absender@Example.ORG>\r\n"
           "To: kollege@firma.test, \"Zwei\" <zwei@firma.test>\r\n"
           "Subject: Rechnung\r\n"
           " =?utf-8?q?M=C3=A4rz?=\r\n"
           "Message-ID: <Mixed.1@Example.org>\r\n"
           "X-Mailer: Client 10.1.2.3\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed;\r\n"
           "\tboundary=\"----=_Outer_AbC\"\r\n"
           "\r\n"
           "This is a multi-part message in MIME format. \x1b[1m\xe4\r\n"
           "\r\n"
           "------=_Outer_ABC\r\n"
           "Content-Type: multipart/alternative; boundary=\"==Inner==42\"\r\n"
           "\r\n"
           "--==inner==42\r\n"
           "Content-Type: text/plain; charset=\"utf-8\"\r\n"
           "Content-Transfer-Encoding: 8bit\r\n"
           "\r\n"
           "Hallo \xc3\xa4 Welt, see name=\"not-an-attachment.exe\" in the text\r\n"
           ".a line with a dot\r\n"
           "   \t\r\n"
           "Content-Type: text/html; name=body.html\r\n"
           "--==Inner==42\r\n"
           "Content-Type: text/html;\r\n"
           "\tcharset=\"utf-8\"\r\n"
           "\r\n"
           "<p>a boundary mid-line: x--==INNER==42 y</p>\r\n"
           "Content-Type: text/plain; name=\"after-inner-boundary.txt\"\r\n"
           "\r\n"
           "--==inner==42--\r\n"
           "\r\n"
           "------=_Outer_AbC\r\n"
           "Content-Type: application/octet-stream;\r\n"
           "\tname=\"Rechnung 2006.PDF\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment;\r\n"
           "\tfilename=\"Rechnung 2006.PDF\"\r\n"
           "\r\n"
           "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29k\r\n"
           "ZT4+CnN0cmVhbQp4nCvkMlAwUDC1NNUzMVGwMDHUszRSKErlCtdSyOMyVAhVMFIwtDJRCEnhcg3h\r\n"
           "------=_Outer_AbC\r\n"
           "Content-Type: message/rfc822\r\n"
           "Content-Disposition: inline; filename=weitergeleitet.eml\r\n"
           "\r\n"
           "From: innen@example.org\r\n"
           "Subject: inner subject\r\n"
           "Content-Type: multipart/mixed; boundary=\"nested-boundary\"\r\n"
           "\r\n"
           "--nested-boundary\r\n"
           "Content-Type: image/png; name=\"Bild.PNG\"\r\n"
           "\r\n"
           "iVBORw0KGgo=\r\n"
           "--nested-boundary--\r\n"
           "------=_Outer_AbC--\r\n"
           "epilogue \x1b\r\n";
}

// A plain mail as a mailbox holds it (LF line ends), with lines longer
// than the line search's blocks, line ends and dots at odd places, and body
// lines that look like delimiters in a mail without boundaries.
std::string PlainMail()
{
    std::string text = "From: sender@example.org\nTo: kollege@firma.test\nSubject: Message 1\n"
                       "Message-ID: <1.kavrin@bench.test>\nX-Originating-IP: [198.51.100.23]\n\n";
    for (int i = 0; i < 20; ++i)
        text += "The quick brown fox jumps over the lazy dog, again and again and again.\n";
    text += "--not-a-boundary\n.a dotted line longer than sixteen bytes\n";
    text += "sixteen bytes ok\rthirty-two bytes end here exactly\r\nand a bare CR at 17 \r.x\n";
    // The last three lines end at chosen places: after 100 bytes, with the LF as the sixteenth
    // byte of its line, and with the CR as the seventeenth, so an end falls on either side of a
    // sixteen byte mark. The text also stops on a bare CR, with no LF to come.
    text += std::string(100, 'z') + "\r\n" + std::string(15, 'y') + "\n" + std::string(16, 'w') + "\r";
    return text;
}

std::vector<CorpusMail> Corpus()
{
    // Built by count, because a string made from a literal that starts with a NUL would be empty,
    // and the line ends mail would lose its NUL byte.
    const std::string nul(1, '\0');
    // Six bytes: an escape, an 8-bit byte, a tab and a bell between x and y. The header, the
    // preamble and the part of the control bytes mail each carry them, so a change in how any of
    // these places is masked shows in the file hash.
    const std::string odd = "x\x1b\xe4\t\x07y";
    std::vector<CorpusMail> corpus = {
        {"subject and message id", Switches::Defaults,
         "Subject: Hello World\r\n\tSecond LINE\r\nMessage-ID: <AbC@Host>\r\n\r\nSubject: in the body\r\n"},
        {"recipient headers", Switches::Defaults,
         "To: \"Some One\" <One@Example.ORG>, two@EXAMPLE.org\r\nTo: undisclosed-recipients:;\r\n"
         "Received: from mx by host with SMTP id 12; <a@x.org>\r\n"
         "Received: from mx (envelope-sender <s@x.org>) by host\r\n"
         "Received: from mx (envelope-sender <s@x.org>)\r\n\tfor <b@x.org>; Tue, 7 Mar 2006 09:05:02\r\n"
         "Delivered-To: d@x.org\r\nCC: c@x.org\r\nx-original-to: o@x.org\r\nResent-To: r@x.org\r\n"
         "X-Mailscanner-To: m@x.org\r\nX-Envelope-To: e@x.org\r\n\r\nTo: body@x.org\r\n"},
        {"recipient headers, every switch", Switches::AllRecipientHeaders, ""},
        {"recipient headers, notices dropped", Switches::DropNotices, ""},
        {"sender from From", Switches::Defaults, "From: Alice <Alice@X.org>\r\nReply-To: other@x.org\r\n"},
        {"sender from Return-Path", Switches::Defaults, "Return-Path: <Bounce@Y.org>\r\n"},
        {"ip addresses", Switches::Defaults,
         "Received: from a ([192.0.2.1]) by b; 10.12.2006\r\nSubject: 10.0.0.1\r\nX-Mailer: v 1.2.3.4\r\n"
         "X-Originating-IP: 198.51.100.7\r\n\r\nbody 203.0.113.9\r\n"},
        {"quoted boundary", Switches::Defaults, "Content-Type: multipart/mixed; boundary=\"AbCd\"\r\n"},
        {"short boundary", Switches::Defaults, "Content-Type: multipart/mixed; boundary=\"abc\"\r\n"},
        {"unquoted boundary", Switches::Defaults, "Content-Type: multipart/mixed; boundary=XyZ123\r\n"},
        {"boundary and charset", Switches::Defaults, "Content-Type: multipart/mixed; boundary=abcd; charset=x\r\n"},
        {"attachment names", Switches::Defaults,
         "Content-Type: multipart/mixed;\r\n\tboundary=\"==b1==\"\r\n\r\npreamble\r\n--==b1==\r\n"
         "Content-Type: application/pdf; name=\"Report.PDF\"\r\nContent-Disposition: attachment;\r\n"
         " filename=\"Report.PDF\"\r\n\r\nAAAA\r\n--==b1==--\r\n"},
        {"notices dropped", Switches::DropNotices,
         "Subject: s\r\nDisposition-Notification-To: a@x.org,\r\n\tb@x.org\r\nSensitivity: private\r\n"
         "To: c@x.org\r\n\r\nSensitivity: stays in the body\r\n"},
        {"notices kept", Switches::Defaults, "Disposition-Notification-To: a@x.org\r\nRead-Receipt-To: b@x.org\r\n\r\n"},
        {"control bytes in the preamble", Switches::Defaults,
         "Content-Type: multipart/mixed; boundary=\"sep1\"\r\nX-H: " + odd + "\r\n\r\npre " + odd +
             "\r\n--sep1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\npart " + odd + "\r\n--sep1--\r\n"},
        {"multipart without boundary", Switches::Defaults,
         "Content-Type: multipart/mixed\r\n\r\n--abcd\r\n\r\n8bit " + odd + "\r\n"},
        {"multipart with an unquoted boundary", Switches::Defaults,
         "Content-Type: multipart/mixed; boundary=abcd\r\n\r\n--abcd\r\n\r\n8bit " + odd + "\r\n"},
        {"line ends and dots", Switches::Defaults,
         "no line feed\r\nlf only\ncr only\rcr cr lf\r\r\n.\r\n.x\r\n..y\r\n .z\r\nHallo\n.\r\nHallo\r.\r\n"
         "\n.\n\r.\r\r\nnul " + nul + " and 8-bit \xe4\xff\r\ntail kept"},
        {"multipart with nested parts", Switches::Defaults, MultipartMail()},
        {"multipart with nested parts, every switch", Switches::AllRecipientHeaders, MultipartMail()},
        {"multipart with nested parts, notices dropped", Switches::DropNotices, MultipartMail()},
        {"multipart, LF line ends", Switches::Defaults, ""},
        {"multipart with nested parts, address filters", Switches::AddressFilters, MultipartMail()},
        {"plain mail with long lines", Switches::Defaults, PlainMail()},
    };
    // Entries 1 to 3 share one text, so their rows can differ only through the switches. Their
    // file hashes are equal: the settings change which recipients are found, not what is stored.
    corpus[2].text = corpus[1].text;
    corpus[3].text = corpus[1].text;
    // The same mail with bare LF line ends, as some mailboxes hold it.
    std::string lf = MultipartMail();
    for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;)
        lf.erase(at, 1);
    // The string_view compares characters, where two const char pointers would compare addresses.
    // The row recorded for this mail equals the one with CR LF ends down to the file hash, so the
    // stored file is the same either way.
    for (auto& mail : corpus)
        if (std::string_view(mail.name) == "multipart, LF line ends")
            mail.text = lf;
    // These follow the table as entries 24 to 28. A mail added to or removed from
    // SmuggledDataMails changes the size of the corpus and fails the size check until kRecorded
    // has matching rows.
    for (const auto& mail : kavrin::test::SmuggledDataMails("kollege@firma.test"))
        corpus.push_back({"smuggled data", Switches::Defaults, mail.text});
    return corpus;
}

} // namespace

TEST(ParsedFacts, OfTheCorpusAreAsRecorded)
{
    // Each row is the exact output of Facts() for the entry at the same index, so a new mail needs
    // its row at the same place. Lower case and closing spaces are kept as the parser yields them,
    // and a lost space counts as a change.
    static const char* const kRecorded[] = {
        "id=<abc@host> |subject=hello world second line |from=|recipients=|to=|names=|ips=|boundaries=|multipart=0|file=bb86138f470a1adc",
        "id=|subject=|from=|recipients=one@example.org two@example.org   a@x.org  b@x.org  c@x.org  o@x.org  r@x.org  m@x.org  e@x.org  |to=one@example.org two@example.org   |names=|ips=|boundaries=|multipart=0|file=f51a54009803ad0d",
        "id=|subject=|from=|recipients=one@example.org two@example.org   a@x.org  b@x.org  d@x.org  c@x.org  o@x.org  r@x.org  m@x.org  e@x.org  |to=one@example.org two@example.org   |names=|ips=|boundaries=|multipart=0|file=f51a54009803ad0d",
        "id=|subject=|from=|recipients=one@example.org two@example.org   c@x.org  o@x.org  r@x.org  m@x.org  e@x.org  |to=one@example.org two@example.org   |names=|ips=|boundaries=|multipart=0|file=f51a54009803ad0d",
        "id=|subject=|from=alice@x.org|recipients=|to=|names=|ips=|boundaries=|multipart=0|file=16ac974a33985561",
        "id=|subject=|from=bounce@y.org|recipients=|to=|names=|ips=|boundaries=|multipart=0|file=5212f896339a9c97",
        "id=|subject=10.0.0.1 |from=|recipients= |to=|names=|ips=192.0.2.1,198.51.100.7|boundaries=|multipart=0|file=af66ec6f0423d625",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=abcd|multipart=1|file=8c43e2cb7a028404",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=|multipart=1|file=98a79ad5b6a7ac5a",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=xyz123|multipart=1|file=f794a57cac943ac9",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=abcd|multipart=1|file=a8522175f9d5834e",
        "id=|subject=|from=|recipients=|to=|names=report.pdf report.pdf |ips=|boundaries===b1==|multipart=1|file=564e3e56d50506a1",
        "id=|subject=s |from=|recipients=c@x.org  |to=c@x.org  |names=|ips=|boundaries=|multipart=0|file=556d153f06f99d21",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=|multipart=0|file=80a5f9401341b1f3",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=sep1|multipart=1|file=2316a6e24bd30661",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=|multipart=1|file=334798c5f10f7239",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=abcd|multipart=1|file=f8296e2073b97353",
        "id=|subject=|from=|recipients=|to=|names=|ips=|boundaries=|multipart=0|file=29acec36c8f34233",
        "id=<mixed.1@example.org> |subject=rechnung =?utf-8?q?m=c3=a4rz?= |from=absender@example.org|recipients=  empfang@firma.test  kollege@firma.test zwei@firma.test  |to=kollege@firma.test zwei@firma.test  |names=after-inner-boundary.txt rechnung 2006.pdf rechnung 2006.pdf weitergeleitet.eml |ips=192.0.2.10|boundaries=----=_outer_abc,==inner==42|multipart=1|file=2d0e6b0e04d89005",
        "id=<mixed.1@example.org> |subject=rechnung =?utf-8?q?m=c3=a4rz?= |from=absender@example.org|recipients=  empfang@firma.test  kollege@firma.test zwei@firma.test  |to=kollege@firma.test zwei@firma.test  |names=after-inner-boundary.txt rechnung 2006.pdf rechnung 2006.pdf weitergeleitet.eml |ips=192.0.2.10|boundaries=----=_outer_abc,==inner==42|multipart=1|file=2d0e6b0e04d89005",
        "id=<mixed.1@example.org> |subject=rechnung =?utf-8?q?m=c3=a4rz?= |from=absender@example.org|recipients=kollege@firma.test zwei@firma.test  |to=kollege@firma.test zwei@firma.test  |names=after-inner-boundary.txt rechnung 2006.pdf rechnung 2006.pdf weitergeleitet.eml |ips=192.0.2.10|boundaries=----=_outer_abc,==inner==42|multipart=1|file=2d0e6b0e04d89005",
        "id=<mixed.1@example.org> |subject=rechnung =?utf-8?q?m=c3=a4rz?= |from=absender@example.org|recipients=  empfang@firma.test  kollege@firma.test zwei@firma.test  |to=kollege@firma.test zwei@firma.test  |names=after-inner-boundary.txt rechnung 2006.pdf rechnung 2006.pdf weitergeleitet.eml |ips=192.0.2.10|boundaries=----=_outer_abc,==inner==42|multipart=1|file=2d0e6b0e04d89005",
        "id=<mixed.1@example> |subject=rechnung =?utf-8?q?m=c3=a4rz?= |from=|recipients=  empfang@firma.test  kollege@firma.test  |to=kollege@firma.test  |names=after-inner-boundary.txt rechnung 2006.pdf rechnung 2006.pdf weitergeleitet.eml |ips=192.0.2.10|boundaries=----=_outer_abc,==inner==42|multipart=1|file=2d0e6b0e04d89005",
        "id=<1.kavrin@bench.test> |subject=message 1 |from=sender@example.org|recipients=kollege@firma.test  |to=kollege@firma.test  |names=|ips=198.51.100.23|boundaries=|multipart=0|file=dd46d8623ea5d4e0",
        "id=<lf-dot-crlf.1@example.org> |subject=lf-dot-crlf |from=hans@example.org|recipients=kollege@firma.test  |to=kollege@firma.test  |names=|ips=|boundaries=|multipart=0|file=e7653e2ea3eea7d0",
        "id=<cr-dot-crlf.1@example.org> |subject=cr-dot-crlf |from=hans@example.org|recipients=kollege@firma.test  |to=kollege@firma.test  |names=|ips=|boundaries=|multipart=0|file=b6121646ebb30500",
        "id=<lf-dot-lf.1@example.org> |subject=lf-dot-lf |from=hans@example.org|recipients=kollege@firma.test  |to=kollege@firma.test  |names=|ips=|boundaries=|multipart=0|file=ea6e87e54477d751",
        "id=<dot-line.1@example.org> |subject=dot-line |from=hans@example.org|recipients=kollege@firma.test  |to=kollege@firma.test  |names=|ips=|boundaries=|multipart=0|file=54fce5b688576801",
        "id=<lf-only.1@example.org> |subject=lf-only |from=hans@example.org|recipients=kollege@firma.test  |to=kollege@firma.test  |names=|ips=|boundaries=|multipart=0|file=5eeea463de191b4f",
    };
    const auto corpus = Corpus();
    // Must stop the test: the loop below reads kRecorded[i] for each corpus entry and would run
    // past the array if a row were missing.
    ASSERT_EQ(std::size(kRecorded), corpus.size());
    MessageTestFolder folder;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const auto& mail = corpus[i];
        SCOPED_TRACE(std::to_string(i) + ": " + mail.name);
        cMessage byLine;
        Apply(byLine, mail.switches);
        for (const auto& line : LinesOf(mail.text))
            byLine.AddText(line);
        cMessage whole;
        Apply(whole, mail.switches);
        whole.AddText(mail.text);
        // The line-fed message is held against the record, the other one against the line-fed one.
        // A change common to both fails only the first check, while a result that depends on how
        // the text is cut up fails the second.
        const std::string facts = Facts(byLine);
        EXPECT_EQ(facts, kRecorded[i]);
        EXPECT_EQ(Facts(whole), facts);
    }
}

TEST(ParsedFacts, StayTheSameWhenLinesFollowACompleteMessageOrItsCopy)
{
    // A received message gives back what it needed for its lines once it is
    // complete; lines added after that (a rewrite, a copy's own) must be
    // parsed where the parser stood, with the marks it had.
    MessageTestFolder folder;
    for (const auto& mail : Corpus()) {
        const std::vector<std::string> lines = LinesOf(mail.text);
        // Cuts after the first line, in the middle and before the last line. A mail of one line
        // gives 1, 0 and 0: first an empty tail, then an empty head with the whole mail coming
        // after completion. The corpus has no empty text, which lines.size() - 1 needs, as it
        // would wrap around at zero.
        for (const std::size_t split : {std::size_t{1}, lines.size() / 2, lines.size() - 1}) {
            SCOPED_TRACE(std::string(mail.name) + " split after line " + std::to_string(split));
            std::string head;
            std::string tail;
            for (std::size_t i = 0; i < lines.size(); ++i)
                (i < split ? head : tail) += lines[i];
            cMessage received;
            Apply(received, mail.switches);
            // Only this message goes through the receiving calls; kept gets the same head without
            // them and serves as the yardstick.
            received.BeginReceiving();
            received.AddText(head);
            received.CompleteReceiving();
            cMessage kept;
            Apply(kept, mail.switches);
            kept.AddText(head);
            // Copied after the head and before the tail, so the copies must carry the parser's
            // place in the mail, such as being inside a header or a part, and then go on
            // independently of their originals.
            cMessage receivedCopy(received);
            cMessage keptCopy(kept);
            for (cMessage* m : {&received, &kept, &receivedCopy, &keptCopy})
                if (!tail.empty())
                    m->AddText(tail);
            // The pairs are compared with each other and not with kRecorded, so this test looks at
            // completing and copying alone, whatever facts the parser yields.
            EXPECT_EQ(Facts(received), Facts(kept));
            EXPECT_EQ(Facts(receivedCopy), Facts(keptCopy));
        }
    }
}
