// The private dovecot launcher: it comes up on loopback, speaks POP3 and
// IMAP with the users and messages a test gives it, and is gone afterwards.
#include "tests/support/Dovecot.h"
#include "tests/support/TcpClient.h"

#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kavrin::test::Dovecot;

// A blocking loopback client with a receive time-out, enough for a raw dialogue.
class RawClient {
public:
    explicit RawClient(uint16_t port) : m_fd(kavrin::test::ConnectTcp(port))
    {
        // Each recv waits at most ten seconds, so a silent server makes a test fail instead of
        // hanging it.
        timeval tv{10, 0};
        ::setsockopt(m_fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    bool connected() const { return m_fd.IsOpen(); }

    // Reads byte by byte up to the LF, so nothing of the next line is taken and no buffer has to
    // survive between calls. On a close, an error or a time-out it returns what came so far,
    // perhaps an empty string.
    std::string Line()
    {
        std::string line;
        char c = 0;
        while (::recv(m_fd.Get(), &c, 1, 0) == 1) {
            line += c;
            if (c == '\n')
                break;
        }
        return line;
    }
    // Lines up to and including the first that starts with `end`.
    std::string Until(const std::string& end)
    {
        std::string all;
        for (;;) {
            const std::string line = Line();
            all += line;
            // An empty line means the connection gave nothing more; without this test the loop
            // would never end.
            if (line.empty() || line.rfind(end, 0) == 0)
                return all;
        }
    }
    void Send(const std::string& text)
    {
        // With MSG_NOSIGNAL a closed peer shows up as a failed assertion, not as a SIGPIPE that
        // kills the test program. The assertion leaves only Send, so the calling test goes on.
        ASSERT_EQ(::send(m_fd.Get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }

private:
    kavrin::UniqueFd m_fd;
};

TEST(Dovecot, ServesPop3AndImapFromFilledMailboxes)
{
    Dovecot dovecot;
    dovecot.AddUser("alice", "secret word");
    dovecot.AddMessage("alice", "Subject: first\nFrom: a@example.org\n\nline one\n.dot line\n");
    dovecot.AddMessages("alice", 2, 2000);
    EXPECT_EQ(dovecot.MessageCount("alice"), 3u);

    {
        RawClient pop(dovecot.Pop3Port());
        ASSERT_TRUE(pop.connected());
        EXPECT_EQ(pop.Line().rfind("+OK", 0), 0u);
        pop.Send("USER alice\r\n");
        EXPECT_EQ(pop.Line().rfind("+OK", 0), 0u);
        pop.Send("PASS secret word\r\n");
        EXPECT_EQ(pop.Line().rfind("+OK", 0), 0u) << dovecot.LogText();
        pop.Send("UIDL\r\n");
        const std::string uidl = pop.Until(".\r\n");
        // The CR LF in front ties the 3 to a line start, so a 3 inside a unique id does not count.
        EXPECT_NE(uidl.find("\r\n3 "), std::string::npos) << uidl;
        pop.Send("RETR 1\r\n");
        const std::string first = pop.Until(".\r\n");
        // LF stored, CR LF served, the dot of a line start doubled.
        EXPECT_NE(first.find("Subject: first\r\n"), std::string::npos) << first;
        EXPECT_NE(first.find("\r\n..dot line\r\n.\r\n"), std::string::npos) << first;
        pop.Send("DELE 1\r\n");
        EXPECT_EQ(pop.Line().rfind("+OK", 0), 0u);
        // POP3 removes messages marked by DELE only at QUIT; a connection dropped before it would
        // leave all three.
        pop.Send("QUIT\r\n");
        EXPECT_EQ(pop.Line().rfind("+OK", 0), 0u);
    }
    EXPECT_EQ(dovecot.MessageCount("alice"), 2u);

    RawClient imap(dovecot.ImapPort());
    ASSERT_TRUE(imap.connected());
    EXPECT_EQ(imap.Line().rfind("* OK", 0), 0u);
    imap.Send("1 LOGIN alice \"secret word\"\r\n");
    // Untagged IMAP replies start with "*", so reading up to the tag "1 " takes in the whole
    // answer to this command.
    EXPECT_NE(imap.Until("1 ").find("1 OK"), std::string::npos);
    imap.Send("2 SELECT INBOX\r\n");
    EXPECT_NE(imap.Until("2 ").find("* 2 EXISTS"), std::string::npos);
    imap.Send("3 SEARCH UNDELETED\r\n");
    EXPECT_NE(imap.Until("3 ").find("* SEARCH 1 2\r\n3 OK"), std::string::npos);
    imap.Send("4 FETCH 2 (UID RFC822.SIZE)\r\n");
    EXPECT_NE(imap.Until("4 ").find("* 2 FETCH (UID "), std::string::npos);
    // The \Deleted flag only marks message 1; the EXPUNGE below removes it, which brings the count
    // from 2 to 1.
    imap.Send("5 STORE 1 +FLAGS (\\Seen \\Deleted)\r\n");
    EXPECT_NE(imap.Until("5 ").find("5 OK"), std::string::npos);
    imap.Send("6 EXPUNGE\r\n");
    EXPECT_NE(imap.Until("6 ").find("6 OK"), std::string::npos);
    imap.Send("7 LOGOUT\r\n");
    EXPECT_NE(imap.Until("7 ").find("7 OK"), std::string::npos);
    EXPECT_EQ(dovecot.MessageCount("alice"), 1u);
}

} // namespace

TEST(Dovecot, StopsEveryProcessAndKeepsTlsPortsApart)
{
    // Declared outside the block so that the group can still be probed after the launcher's
    // destructor has run.
    pid_t group = 0;
    {
        Dovecot dovecot;
        EXPECT_TRUE(std::filesystem::exists(dovecot.CertificateFile()));
        const std::set<uint16_t> ports{dovecot.Pop3Port(), dovecot.Pop3sPort(), dovecot.ImapPort(),
                                       dovecot.ImapsPort()};
        // A set drops duplicates, so a size of 4 proves that the ports all differ.
        EXPECT_EQ(ports.size(), 4u);
        RawClient tls(dovecot.Pop3sPort());
        EXPECT_TRUE(tls.connected());
        tls.Send("USER x\r\n"); // plain text on a TLS port is no POP3 command
        // An empty line, as after a close, passes here too: only a +OK greeting or answer fails.
        EXPECT_EQ(tls.Line().rfind("+OK", 0), std::string::npos);
        group = dovecot.ProcessGroup();
        // With 0 the kill below would probe the test's own process group and succeed for the wrong
        // reason.
        ASSERT_GT(group, 0);
        // Signal 0 delivers nothing and only checks that the group, named by the negative id,
        // exists.
        EXPECT_EQ(::kill(-group, 0), 0);
    }
    EXPECT_NE(::kill(-group, 0), 0);
}
