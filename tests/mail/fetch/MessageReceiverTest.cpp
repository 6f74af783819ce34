// The receiver of a fetched mail: a line the socket hands out in pieces (too
// long to be handed out whole) goes to the file as it comes, and the file is
// byte for byte the one the whole line makes, wherever the pieces were cut.
#include "mail/fetch/MessageReceiver.h"
#include "mail/message/cMessage.h"
#include "tests/mail/MessageTestFolder.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kavrin::test {
namespace {

// The file a receiver makes of `contents`, each stored as the socket handed
// it out, then completed.
std::string Received(const std::vector<std::string>& contents)
{
    cMessage message;
    MessageReceiver receiver(message);
    for (const auto& content : contents)
        receiver.Store(content);
    receiver.Complete();
    message.FlushLines();
    return MessageTestFolder::Read(message.GetFileName());
}

// The same when each content comes with the stored lines the walk over it
// found at its start (as a POP3 session hands them on), the last content as
// the one that ends the mail.
std::string ReceivedAfterWalk(const std::vector<std::string>& contents)
{
    cMessage message;
    MessageReceiver receiver(message);
    for (std::size_t i = 0; i < contents.size(); ++i)
        receiver.Store(contents[i], i + 1 == contents.size(),
                       mail_lines::StoredRunAt(contents[i], 0, std::numeric_limits<std::size_t>::max()));
    receiver.Complete();
    message.FlushLines();
    return MessageTestFolder::Read(message.GetFileName());
}

// Mails whose third content is the line that is cut into pieces: a dot that
// is to be doubled, bare CR and LF line ends inside the line (the mail's line
// model cuts there), a CR LF split between two pieces, NUL and 8-bit bytes.
const std::vector<std::vector<std::string>> kMails = {
    {"Subject: a\r\n", "\r\n", "base64base64base64\r\n", "end\r\n"},
    {"Subject: a\r\n", "\r\n", ".leading dot and more\r\n", ".\r\n"},
    {"Subject: a\r\n", "\r\n", "a\rb\nc\r.d\n.\r..\r\n"},
    {"Subject: a\r\n", "\r\n", ".\r\n", "x\r\n"},
    {"Subject: a\r\n", "\r\n", std::string("nul \0 \xe4\xff\r\r\n", 12)},
    {"Subject: a\r\n", "\r\n", "\r\r\n"},
};

TEST(MessageReceiver, PiecesOfALineMakeTheFileTheWholeLineMakes)
{
    for (const auto& mail : kMails) {
        MessageTestFolder folder;
        const std::string whole = Received(mail);
        const std::string& line = mail[2];
        // Two pieces and three, cut anywhere (a piece may even be empty or
        // end in the CR of the line's CR LF).
        for (std::size_t a = 0; a <= line.size(); ++a) {
            for (std::size_t b = a; b <= line.size(); b += 3) {
                SCOPED_TRACE(testing::PrintToString(line) + " cut at " + std::to_string(a) + ", " + std::to_string(b));
                std::vector<std::string> cut(mail.begin(), mail.begin() + 2);
                for (const auto& piece : {line.substr(0, a), line.substr(a, b - a), line.substr(b)})
                    cut.push_back(piece);
                cut.insert(cut.end(), mail.begin() + 3, mail.end());
                EXPECT_EQ(Received(cut), whole);
            }
        }
    }
}

// The socket hands out the lines that arrived together as one run: the
// file is the one the lines make one at a time, and the first line alone
// decides the fix-up.
TEST(MessageReceiver, ARunOfLinesMakesTheFileItsLinesMake)
{
    std::vector<std::vector<std::string>> mails = kMails;
    mails.push_back({"no-field-here\r\n", "Subject: s\r\n", "\r\n", "x\r\n"});
    mails.push_back({"Subject: s\r\n", "no-field: here\r\n", "\r\n", "x\r\n"});
    // Bodies of many blocks, the header long or short, the first line fixed
    // up, stored lines broken by a bare line end or a dot, a multipart body.
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += std::string(10 + i * 7 % 60, static_cast<char>('a' + i % 26)) + "\r\n";
    mails.push_back({"Subject: s\r\n", "\r\n", body});
    mails.push_back({"Subject: " + std::string(150, 's') + "\r\n", "To: a@b.test\r\n", "\r\n", body, body});
    mails.push_back({"no-field-here\r\n", "Subject: s\r\n", "\r\n", body});
    mails.push_back({"no-field-here but long " + std::string(100, 'n') + "\r\n", "\r\n", body});
    mails.push_back({"no-field-here\r\n", "\r\n", body, "bare\nlf\r\n", body});
    mails.push_back({"Subject: s\r\n", "\r\n", body, "bare\nlf\r\n", body, ".dot\r\n", body, "cr\r\r\n", body});
    mails.push_back({"Subject: s\nX-Bare: lf\r\n", "\r\n", body});
    mails.push_back({"Content-Type: multipart/mixed; boundary=\"sep1\"\r\n", "\r\n", body, "--sep1\r\n", "\r\n", body});
    for (const auto& mail : mails) {
        SCOPED_TRACE(testing::PrintToString(mail));
        MessageTestFolder folder;
        const std::string oneByOne = Received(mail);
        std::string all;
        std::string afterFirst;
        for (std::size_t i = 0; i < mail.size(); ++i) {
            all += mail[i];
            if (i > 0)
                afterFirst += mail[i];
        }
        EXPECT_EQ(Received({all}), oneByOne);
        EXPECT_EQ(Received({mail[0], afterFirst}), oneByOne);
        EXPECT_EQ(ReceivedAfterWalk({all}), oneByOne);
        EXPECT_EQ(ReceivedAfterWalk({mail[0], afterFirst}), oneByOne);
        EXPECT_EQ(ReceivedAfterWalk(mail), oneByOne);
    }
}

// A literal may end inside a line: that line is stored with its end, once.
TEST(MessageReceiver, ALineOpenAtTheEndIsStoredWithItsEnd)
{
    MessageTestFolder folder;
    const struct {
        std::vector<std::string> contents;
        std::string file;
    } cases[] = {
        {{"Subject: a\r\n", "\r\n", "open"}, "Subject: a\r\n\r\nopen\r\n"},
        {{"Subject: a\r\n", "\r\n", "op", "en"}, "Subject: a\r\n\r\nopen\r\n"},
        {{"Subject: a\r\n", "\r\n", "cr at the end\r"}, "Subject: a\r\n\r\ncr at the end\r\n"},
        {{"Subject: a\r\n", "\r\n", ".", "\r"}, "Subject: a\r\n\r\n..\r\n"},
        // The first line is a header field however it arrives.
        {{"From sender", " Mon Jan 1\r\n", "\r\n", "x"}, "Received: From sender Mon Jan 1\r\n\r\nx\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.contents));
        EXPECT_EQ(Received(c.contents), c.file);
    }
}

// The verdict of a line's first piece holds for the rest of it: a long line
// of a multipart preamble is masked to its end.
TEST(MessageReceiver, APrecedingPieceDecidesForTheRestOfItsLine)
{
    MessageTestFolder folder;
    const std::string odd = "\x1b\xe4";
    EXPECT_EQ(Received({"Content-Type: multipart/mixed; boundary=\"sep1\"\r\n", "\r\n", "pre " + odd, odd, odd + "\r\n",
                        "--sep1\r\n", "\r\n", "part " + odd, odd + "\r\n"}),
              "Content-Type: multipart/mixed; boundary=\"sep1\"\r\n\r\npre ??????\r\n--sep1\r\n\r\npart " + odd + odd +
                  "\r\n");
}

} // namespace
} // namespace kavrin::test
