// What Exchange receives is the mail as the mailbox server held it, byte
// for byte (in SMTP's transmission form: a line's leading dot doubled; a
// bare CR ends a line and goes out as CR LF):
// the running service fetches from a private dovecot over POP3 and over
// IMAP and delivers to a scripted Exchange, and every DATA is compared with
// the mail the server serves to a plain client of its own. Small mails
// carry the bytes a line-by-line copy tends to change (a bare CR, a NUL, a
// line ending in a CR of its own, lone and leading dots); one mail has
// 20 MB.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Dovecot.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TcpClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {
namespace {

// A blocking client that reads what a server sends, for the mails as the
// server itself hands them out.
class PlainClient {
public:
    explicit PlainClient(unsigned port) : m_fd(ConnectTcp(port))
    {
        if (!m_fd)
            ADD_FAILURE() << "cannot connect to port " << port;
    }

    void Send(const std::string& text) { EXPECT_EQ(::send(m_fd.Get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

    // Everything up to and including `end`; "" on a timeout or close.
    std::string ReadThrough(const std::string& end)
    {
        for (;;) {
            if (const auto at = m_buffer.find(end); at != std::string::npos) {
                std::string text = m_buffer.substr(0, at + end.size());
                m_buffer.erase(0, at + end.size());
                return text;
            }
            if (!Fill())
                return {};
        }
    }
    // Exactly n bytes; "" on a timeout or close.
    std::string ReadBytes(std::size_t n)
    {
        while (m_buffer.size() < n)
            if (!Fill())
                return {};
        std::string text = m_buffer.substr(0, n);
        m_buffer.erase(0, n);
        return text;
    }

private:
    bool Fill()
    {
        pollfd p{m_fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        char chunk[1 << 16];
        const ssize_t n = ::recv(m_fd.Get(), chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    UniqueFd m_fd;
    std::string m_buffer;
};

// Mail number n as the POP3 server hands it out, its transparency dots
// still in: the transmission form.
std::string ServedOverPop3(unsigned port, const std::string& user, int n)
{
    PlainClient c(port);
    c.ReadThrough("\r\n");
    c.Send("USER " + user + "\r\nPASS secret\r\nRETR " + std::to_string(n) + "\r\n");
    c.ReadThrough("\r\n");
    c.ReadThrough("\r\n");
    c.ReadThrough("\r\n"); // +OK to RETR
    std::string text = c.ReadThrough("\r\n.\r\n");
    c.Send("QUIT\r\n");
    return text.substr(0, text.size() - 3);
}

// Mail number n as the IMAP server hands it out (its literal), with a
// leading dot of each line doubled.
std::string ServedOverImap(unsigned port, const std::string& user, int n)
{
    PlainClient c(port);
    c.ReadThrough("\r\n");
    c.Send("a LOGIN " + user + " secret\r\nb SELECT INBOX\r\n");
    c.ReadThrough("b OK");
    c.ReadThrough("\r\n");
    c.Send("c FETCH " + std::to_string(n) + " (BODY.PEEK[])\r\n");
    const std::string head = c.ReadThrough("}\r\n");
    const auto open = head.rfind('{');
    const std::string literal = c.ReadBytes(std::stoul(head.substr(open + 1)));
    c.Send("d LOGOUT\r\n");
    std::string stuffed;
    bool lineStart = true;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (lineStart && literal[i] == '.')
            stuffed += '.';
        stuffed += literal[i];
        lineStart = literal[i] == '\n' && i > 0 && literal[i - 1] == '\r';
    }
    return stuffed;
}

// What Exchange must get of a mail served in transmission form: a bare CR
// is a line end and goes out as CR LF, and the line after it has its
// leading dot doubled like any other.
std::string AsSentToExchange(const std::string& served)
{
    std::string out;
    for (std::size_t i = 0; i < served.size(); ++i) {
        const bool bareCr = served[i] == '\r' && (i + 1 == served.size() || served[i + 1] != '\n');
        if (!bareCr) {
            out += served[i];
            continue;
        }
        out += "\r\n";
        if (i + 1 < served.size() && served[i + 1] == '.')
            out += '.';
    }
    return out;
}

std::string OddMail(const std::string& tag)
{
    std::string mail = "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + tag + "\nMessage-ID: <" + tag
                       + "@example.org>\n\n";
    mail += "a bare\rCR inside a line\n";
    mail += "a bare CR before a dot line\r.\nthat must not end the data\n";
    mail += std::string("a NUL") + '\0' + "byte\n";
    mail += "a line that ends in a CR of its own\r\r\n";
    mail += ".\n..two dots\n.leading dot\n\n\nthe last line\n";
    return mail;
}

TEST(ByteExactDelivery, EveryDataEqualsTheMailTheServerHeld)
{
    Dovecot dovecot;
    ScriptedSmtpServer smtp;
    ServiceHome home;
    auto config = home.BaseConfiguration(smtp.Port());
    std::map<std::string, std::string> expected; // subject -> DATA
    for (const bool imap : {false, true}) {
        const std::string user = imap ? "imap" : "pop";
        dovecot.AddUser(user, "secret");
        const std::vector<std::string> mails = {OddMail(user + "-odd"), FirmMail(user + "-small"),
                                                LargeFirmMail(user + "-large", 20u << 20)};
        for (const auto& mail : mails)
            dovecot.AddMessage(user, mail);
        for (int n = 1; n <= static_cast<int>(mails.size()); ++n) {
            const std::string served = imap ? ServedOverImap(dovecot.ImapPort(), user, n)
                                            : ServedOverPop3(dovecot.Pop3Port(), user, n);
            const auto at = served.find("Subject: ");
            ASSERT_NE(at, std::string::npos) << user << " " << n;
            expected[served.substr(at + 9, served.find('\r', at) - at - 9)] = AsSentToExchange(served);
        }
        auto mailbox = DovecotMailbox(dovecot, user);
        // A session starts no further mail after ten times its time-out:
        // with the usual 10 s, a slow machine (or the sanitizer build)
        // fetching 20 MB could leave a mail for a next cycle that never
        // comes here. What is checked is every byte, not the time.
        mailbox->Timeout = 60;
        mailbox->IMAP_not_POP = imap;
        mailbox->Port = imap ? dovecot.ImapPort() : dovecot.Pop3Port();
        config.Mailboxes.push_back(mailbox);
    }
    // Exchange's too: on a busy machine the scripted Exchange may not take
    // the next bytes of a 20 MB mail within the usual 10 s.
    config.Timeout = 60;
    home.Store(config);

    ServiceProcess service(home.Options());
    ASSERT_TRUE(service.WaitForLog(Text(TextId::StartingKavrin), 10000)) << service.Output();
    const auto started = std::chrono::steady_clock::now();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), 600000)) << service.LogText();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
        / 1000.0;
    const long peakKb = service.PeakRssKb();
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitForExit(30000), 0);
    std::printf("6 mails (2 of 20 MB) fetched and delivered in %.1f s, peak RSS %ld KB\n", seconds, peakKb);
    // Streamed to and from disk: a mail's size does not show in memory.
    if (!kSanitizerBuild) {
        EXPECT_LT(peakKb, 64 * 1024);
    }

    const auto delivered = smtp.Delivered();
    ASSERT_EQ(delivered.size(), expected.size()) << service.LogText();
    for (const auto& t : delivered) {
        const auto at = t.data.find("Subject: ");
        ASSERT_NE(at, std::string::npos);
        const std::string subject = t.data.substr(at + 9, t.data.find('\r', at) - at - 9);
        ASSERT_EQ(expected.count(subject), 1u) << subject;
        const std::string& want = expected[subject];
        if (t.data != want) {
            std::size_t i = 0;
            while (i < t.data.size() && i < want.size() && t.data[i] == want[i])
                ++i;
            ADD_FAILURE() << subject << ": " << t.data.size() << " bytes delivered, " << want.size()
                          << " held; first difference at byte " << i << ": \""
                          << t.data.substr(i > 20 ? i - 20 : 0, 40) << "\" / \"" << want.substr(i > 20 ? i - 20 : 0, 40)
                          << "\"";
        }
    }
}

} // namespace
} // namespace kavrin::test
