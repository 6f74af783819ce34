// The FTP client against a scripted server: the command sequence of every
// logon type, multi-line and odd replies, the status texts, time limits,
// and transfers whose data connection (a scripted peer) ends well, breaks
// or stalls, with the local file kept as it was unless a download
// completed.
#include "core/FormatResourceMessage.h"
#include "net/ftp/ccFtpClient.h"
#include "res/TextIds.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using kavrin::test::ScriptedLineServer;
using kavrin::test::Text;
using Script = ScriptedLineServer::Script;
using Session = ScriptedLineServer::Session;

namespace {

// The lines a server received, without their line ends.
std::vector<std::string> Lines(const std::string& received)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Picks up again two bytes past each CRLF. A tail without a line end is dropped, so
    // "QUIT\r\nNO" gives just "QUIT".
    for (std::size_t end; (end = received.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(received.substr(start, end - start));
    return lines;
}

// The data side of a passive transfer: listens on a port of its own and,
// once the client connected, does what it was made for.
class DataPeer {
public:
    enum class Mode {
        SendAndClose,       // sends the payload, then ends the data
        SendHalfAndReset,   // sends half the payload, then resets
        ReceiveAll,         // keeps what comes until the client ends it
        ReceiveSomeAndReset, // takes 64 KiB, then resets
        Stall,              // says nothing and keeps the connection
    };

    explicit DataPeer(Mode mode, std::string payload = "") : m_mode(mode), m_payload(std::move(payload))
    {
        // Port 0 lets the system choose a free port, and getsockname below asks which one it was.
        // Tests can then run side by side without agreeing on a number.
        m_listener = ListeningSocket(htonl(INADDR_LOOPBACK), 0);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Comes last because Serve runs on another thread and reads m_listener, m_mode and
        // m_payload without the lock. None of them may change from here on.
        m_done = std::async(std::launch::async, [this] { return Serve(); });
    }
    ~DataPeer()
    {
        // Waits for Serve before the listener is closed, since Serve may still be polling or
        // accepting on it. If no client ever connected, this takes up to the ten seconds of that
        // poll.
        Finish();
        ::close(m_listener);
    }

    // A listening socket on the loopback address (network order) and port.
    static int ListeningSocket(in_addr_t host, unsigned port)
    {
        // The caller owns the returned descriptor and has to close it. The host comes in network
        // order, but the port in host order, as it is converted here.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = host;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        return fd;
    }
    unsigned Port() const { return m_port; }

    std::string PassiveReply() const
    {
        // The port travels as its high and its low byte: 5000 becomes 19,136, because 19 * 256 +
        // 136 = 5000.
        return "227 Entering Passive Mode (127,0,0,1," + std::to_string(m_port / 256) + ","
               + std::to_string(m_port % 256) + ")\r\n";
    }
    // Waits until the peer is done; what it received. The server's script
    // and the test may both ask.
    std::string Finish()
    {
        std::lock_guard guard(m_lock);
        // A future gives its value once and is invalid afterwards, so the first caller stores the
        // bytes and later ones get the stored copy. A caller that arrives while another is waiting
        // blocks on the lock until the bytes are there.
        if (m_done.valid())
            m_received = m_done.get();
        return m_received;
    }

private:
    std::string Serve()
    {
        // The limit keeps a test from hanging when the client never opens the data connection.
        // Serve then returns an empty string, and Finish can return.
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) <= 0)
            return "";
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return "";
        std::string received;
        auto reset = [fd] {
            // Lingering switched on with zero seconds makes the close at the end of Serve send a
            // reset instead of an orderly end. The lambda only prepares this; the connection
            // breaks at that close.
            const linger now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        };
        switch (m_mode) {
        // MSG_NOSIGNAL turns a connection the client has already closed into an error return.
        // Without it SIGPIPE would end the whole test process.
        case Mode::SendAndClose: (void)!::send(fd, m_payload.data(), m_payload.size(), MSG_NOSIGNAL); break;
        case Mode::SendHalfAndReset:
            (void)!::send(fd, m_payload.data(), m_payload.size() / 2, MSG_NOSIGNAL);
            // A reset can discard data the client has not read yet. The pause lets the first half
            // arrive, so the client sees a transfer that breaks in the middle rather than one that
            // never began.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reset();
            break;
        case Mode::ReceiveAll:
        case Mode::ReceiveSomeAndReset: {
            char buffer[65536];
            ssize_t n;
            // Zero means that the client ended the data, a negative value that the connection
            // failed. Both end the loop, and what came before is kept.
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
                // One read takes at most 65536 bytes, so the peer stops with between 65536 and
                // 131071 bytes received.
                if (m_mode == Mode::ReceiveSomeAndReset && received.size() >= 65536) {
                    reset();
                    break;
                }
            }
            break;
        }
        // Three seconds outlast the one second limit the download test gives its client, so it is
        // the client that has to give up. The close afterwards is an orderly one.
        case Mode::Stall: std::this_thread::sleep_for(std::chrono::seconds(3)); break;
        }
        ::close(fd);
        return received;
    }

    Mode m_mode;
    std::string m_payload;
    int m_listener = -1;
    unsigned m_port = 0;
    // Guards m_done and m_received, which the scripted server's thread and the test's thread both
    // reach through Finish.
    std::mutex m_lock;
    std::future<std::string> m_done;
    std::string m_received;
};

// A server that greets, takes USER and PASS, then runs `rest`.
Script LoggedOn()
{
    // The name and password must match those LogOn passes, or the expected lines fail. Callers
    // append their own steps to the returned script.
    return Script()
        .Send("220 Kavrin test\r\n")
        .ExpectLine("USER kavrin")
        .Send("331 Password please\r\n")
        .ExpectLine("PASS geheim")
        .Send("230 Logged on\r\n");
}

bool LogOn(ccFtpClient& client, const ScriptedLineServer& server)
{
    // Logon type 0 goes straight to the server, so the account and the firewall arguments stay
    // empty.
    return client.Logon("127.0.0.1", server.Port(), "kavrin", "geheim", "", "", "", "", 0, 0);
}

// Reads one line, then answers.
Script& Answer(Script& script, const std::string& reply)
{
    // Takes whatever line comes without checking it; tests that care about the text use ExpectLine
    // or compare the received lines. The reference returned is to the caller's own script, which
    // has been extended in place.
    return script.ReadLine().Send(reply);
}

std::string Payload(std::size_t size)
{
    std::string bytes(size, '\0');
    // The product alone would repeat every 256 bytes; adding i / 256 makes neighbouring blocks
    // differ. Byte 0 is 0 and byte 256 is 1, so a block that is lost, doubled or swapped with its
    // neighbour shows in a comparison.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 256) & 0xFF);
    return bytes;
}

} // namespace

TEST(FtpLogon, EveryTypeSendsItsSequence)
{
    struct Case {
        const char* name;
        int type;
        // Empty for type 0, where the loop fills in the scripted server's address. In the other
        // types the scripted server plays the firewall, and this name only has to turn up in the
        // commands.
        std::string host;
        unsigned port;
        // Serves twice: it builds the server's script, and its commands are the list the received
        // lines are compared with.
        std::vector<std::pair<std::string, std::string>> exchange; // command, reply
        bool loggedOn;
        // A refusal such as 530 comes through in the server's own words. When the replies are
        // positive but the sequence leads to no logon, as with 200 after SITE in type 1, the
        // client's own text is expected.
        std::string message; // after a failed logon
    } cases[] = {
        {"type 0, one command", 0, "", 0, {{"USER kavrin", "230 ok"}}, true, ""},
        {"type 0, user, password, account",
         0,
         "",
         0,
         {{"USER kavrin", "331 pw"}, {"PASS geheim", "332 acct"}, {"ACCT konto", "230 ok"}},
         true,
         ""},
        {"type 0, intermediate replies to the end",
         0,
         "",
         0,
         {{"USER kavrin", "331 pw"}, {"PASS geheim", "332 acct"}, {"ACCT konto", "331 again"}},
         false,
         Text(TextId::LogonFailed)},
        {"type 0, refused", 0, "", 0, {{"USER kavrin", "530 Not with us"}}, false, "530 Not with us"},
        {"type 1",
         1,
         "ftp.example",
         21,
         {{"USER fwuser", "331 pw"}, {"PASS fwpass", "230 fw ok"}, {"SITE ftp.example", "331 site"},
          {"USER kavrin", "331 pw"}, {"PASS geheim", "230 ok"}},
         true,
         ""},
        {"type 1, SITE completed",
         1,
         "ftp.example",
         21,
         {{"USER fwuser", "230 fw ok"}, {"SITE ftp.example", "200 site ok"}},
         false,
         Text(TextId::LogonFailed)},
        {"type 2",
         2,
         "ftp.example",
         21,
         {{"USER fwuser", "331 pw"}, {"PASS fwpass", "230 fw ok"}, {"USER kavrin@ftp.example", "331 pw"},
          {"PASS geheim", "230 ok"}},
         true,
         ""},
        {"type 3, port 2121",
         3,
         "ftp.example",
         2121,
         {{"OPEN ftp.example:2121", "220 open"}, {"USER kavrin", "331 pw"}, {"PASS geheim", "230 ok"}},
         true,
         ""},
        {"type 4",
         4,
         "ftp.example",
         21,
         {{"USER fwuser", "230 fw ok"}, {"USER kavrin", "331 pw"}, {"PASS geheim", "230 ok"}},
         true,
         ""},
        {"type 5", 5, "ftp.example", 21, {{"USER kavrin@ftp.example", "331 pw"}, {"PASS geheim", "230 ok"}}, true, ""},
        {"type 6",
         6,
         "ftp.example",
         21,
         {{"USER fwuser@ftp.example", "331 pw"}, {"PASS fwpass", "230 fw ok"}, {"USER kavrin", "331 pw"},
          {"PASS geheim", "230 ok"}},
         true,
         ""},
        {"type 7",
         7,
         "ftp.example",
         21,
         {{"USER kavrin@ftp.example fwuser", "331 pw"}, {"PASS geheim", "230 ok"}},
         true,
         ""},
        {"type 7, user completed at once",
         7,
         "ftp.example",
         21,
         {{"USER kavrin@ftp.example fwuser", "230 ok"}},
         false,
         Text(TextId::LogonFailed)},
        {"type 8",
         8,
         "ftp.example",
         21,
         {{"USER kavrin@fwuser@ftp.example", "331 pw"}, {"PASS geheim@fwpass", "230 ok"}},
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.Send("220 Kavrin test\r\n");
        for (const auto& [command, reply] : c.exchange)
            script.ExpectLine(command).Send(reply + "\r\n");
        ScriptedLineServer server(script);
        ccFtpClient client;
        // Type 0 connects to the host itself. The other types connect to the firewall address,
        // which is the loopback server in every case, so "ftp.example" is never where the
        // connection goes.
        const std::string host = c.type == 0 ? "127.0.0.1" : c.host;
        const unsigned port = c.type == 0 ? server.Port() : c.port;
        EXPECT_EQ(client.Logon(host, port, "kavrin", "geheim", "konto", "127.0.0.1", "fwuser", "fwpass", server.Port(),
                               c.type),
                  c.loggedOn);
        if (!c.loggedOn) {
            EXPECT_EQ(client.Message(), c.message);
        }
        // Has to come before the wait, because the conversation ends with the client leaving and
        // the QUIT is part of what is compared below.
        client.Logoff();
        ASSERT_TRUE(server.WaitForConversations(1));
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        std::vector<std::string> sent;
        for (const auto& [command, reply] : c.exchange)
            sent.push_back(command);
        // Expected after failed logons too: the refused case must show "USER kavrin" and then
        // "QUIT", with no password sent.
        sent.push_back("QUIT");
        EXPECT_EQ(Lines(server.ReceivedOn(0)), sent);
    }

    // A type that does not exist fails before any connection.
    ScriptedLineServer unused(Script{});
    ccFtpClient client;
    // The valid types are 0 to 8. The port belongs to a live server, so an attempt to connect
    // would show in Accepted.
    EXPECT_FALSE(client.Logon("127.0.0.1", unused.Port(), "u", "p", "", "", "", "", 0, 9));
    EXPECT_EQ(unused.Accepted(), 0);
}

TEST(FtpReplies, MultiLineAndOddReplies)
{
    // A multi-line reply ends only with its own code and a blank.
    {
        Script script = LoggedOn();
        // Each middle line misses the end in its own way: a leading blank before the code, another
        // code with a blank, the right code with a hyphen. Only "211 End" has the code at the
        // start and a blank after it.
        Answer(script, "211-Features\r\n 211 is not the end\r\n231 nor this\r\n211-still going\r\n211 End\r\n");
        Answer(script, "200 next\r\n");
        ScriptedLineServer server(script);
        ccFtpClient client;
        ASSERT_TRUE(LogOn(client, server));
        EXPECT_TRUE(client.SendCommand("FEAT"));
        EXPECT_EQ(client.Message(), "211 End");
        // Shows that the first reply was consumed to its end. A line left over from it would be
        // taken for the answer to NOOP.
        EXPECT_TRUE(client.SendCommand("NOOP"));
        EXPECT_EQ(client.Message(), "200 next");
    }
    struct Case {
        const char* name;
        Script script;
        std::string message;
        // Whether only the client's own time limit can end the exchange:
        // the server is still at it when the client gives up.
        bool endedByTheLimit = false;
    } cases[] = {
        {"busy greeting", Script().Send("421 Too many users\r\n"), "421 Too many users"},
        {"closed at once", Script().Close(), Text(TextId::NetworkError)},
        {"closed after the user name", Script().Send("220 hi\r\n").ReadLine().Close(), Text(TextId::NetworkError)},
        {"silent server", Script().Stall(60000), Text(TextId::NetworkError), true},
        {"endless multi-line reply",
         Script().Then([](Session& session) {
             if (!session.Send("220-hi\r\n"))
                 return false;
             // The server can get through all 2000 lines before the client gives up, so this case
             // does not ask for endedByTheLimit.
             for (int i = 0; i < 2000; ++i)
                 if (!session.Send("220-more\r\n"))
                     return false;
             return true;
         }),
         Text(TextId::NetworkError)},
        // Each line well within the time limit, the reply as a whole not.
        {"multi-line reply trickled a line at a time",
         Script().Then([](Session& session) {
             if (!session.Send("220-hi\r\n"))
                 return false;
             // Thirty pauses of 300 ms make about nine seconds against a limit of one. A limit
             // that started anew with each line would never run out here, so the case holds only
             // if it covers the whole reply.
             for (int i = 0; i < 30; ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 if (!session.Send("220-more\r\n"))
                     return false;
             }
             return true;
         }),
         Text(TextId::NetworkError), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer server(c.script);
        ccFtpClient client;
        // In seconds, and set before the logon so that it already covers the greeting. The silent
        // server would otherwise hold the test for as long as the client's default allows.
        client.m_nTimeout = 1;
        EXPECT_FALSE(LogOn(client, server));
        EXPECT_EQ(client.Message(), c.message);
        if (c.endedByTheLimit) {
            // The message alone cannot tell the two apart, since a connection closed by the server
            // gives the same network error text.
            EXPECT_EQ(server.Finished(), 0) << "the server ended the exchange, not the client's limit";
        }
    }

    // Nothing listens: the connect step names itself.
    unsigned closedPort;
    {
        // Borrows a port number from a server that is gone at the end of the block, so that the
        // connection attempt below finds no listener.
        ScriptedLineServer gone(Script{});
        closedPort = gone.Port();
    }
    ccFtpClient client;
    EXPECT_FALSE(client.Logon("127.0.0.1", closedPort, "u", "p", "", "", "", "", 0, 0));
    EXPECT_EQ(client.Message(), Text(TextId::ServerConnectFailed));
    EXPECT_FALSE(client.Reason().empty());
}

TEST(FtpTransfer, DownloadReplacesTheLocalFileOnlyWhenComplete)
{
    const std::string payload = Payload(300000);
    kavrin::test::TempFolder folder;
    const std::string local = folder / "local.bin";
    struct Case {
        const char* name;
        DataPeer::Mode mode;
        // A refusal here ends the exchange before any data is awaited, even though the data peer
        // is listening.
        std::string retrReply;  // to RETR
        // Empty when RETR was refused; the script then gets no further step.
        std::string finalReply; // after the data
        bool transferred;
        std::string message;
    } cases[] = {
        {"complete", DataPeer::Mode::SendAndClose, "150 Here it comes\r\n", "226 Done\r\n", true, "226 Done"},
        {"refused", DataPeer::Mode::Stall, "550 No such file\r\n", "", false, "550 No such file"},
        // The server claims success, but the data connection broke.
        {"data reset", DataPeer::Mode::SendHalfAndReset, "150 Here it comes\r\n", "226 Done\r\n", false,
         Text(TextId::NetworkError)},
        {"server reports the failure", DataPeer::Mode::SendAndClose, "150 Here it comes\r\n", "451 Disk trouble\r\n",
         false, "451 Disk trouble"},
        {"data stalls", DataPeer::Mode::Stall, "150 Here it comes\r\n", "226 Done\r\n", false,
         Text(TextId::NetworkError)},
    };
    // A file of the user's that happens to carry the name a careless
    // writer would take for its temporary file.
    kavrin::test::WriteTextFile(local + ".new", "the user's own");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the complete download leaves the payload in its
        // place.
        kavrin::test::WriteTextFile(local, "the old content");
        // Needed before the script, which quotes its port. It must also outlive the server, whose
        // script holds a reference to it; being declared first, it is destroyed last.
        DataPeer peer(c.mode, payload);
        Script script = LoggedOn();
        script.ExpectLine("TYPE I").Send("200 Binary\r\n").ExpectLine("PASV").Send(peer.PassiveReply());
        script.ExpectLine("RETR remote.bin").Send(c.retrReply);
        // Holds the final reply back until the peer has ended the data, so the order is the same
        // on every run. In the stalled case that is after three seconds, when the client's limit
        // has long passed.
        if (!c.finalReply.empty())
            script.Then([&peer](Session&) {
                (void)peer.Finish();
                return true;
            }).Send(c.finalReply);
        ScriptedLineServer server(script);
        ccFtpClient client;
        client.m_nTimeout = 1;
        ASSERT_TRUE(LogOn(client, server));
        // The last two arguments ask for a passive data connection and for a download; false in
        // the last place means an upload.
        EXPECT_EQ(client.TransferFile("remote.bin", local, true, true), c.transferred) << client.Reason();
        EXPECT_EQ(client.Message(), c.message);
        EXPECT_EQ(kavrin::test::ReadTextFile(local), c.transferred ? payload : "the old content");
        EXPECT_EQ(kavrin::test::ReadTextFile(local + ".new"), "the user's own");
        // Counts the folder's entries: local.bin and the user's local.bin.new make two. A
        // temporary file under any other name would make a third.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
                  2)
            << "no temporary left";
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        peer.Finish();
    }
}

TEST(FtpTransfer, UploadFailsWhenTheDataConnectionBreaks)
{
    // 8 MiB, far more than the 64 KiB the peer takes before it resets. A small payload could
    // vanish into the socket buffers, and the client would have sent everything before the reset
    // reached it.
    const std::string payload = Payload(8 << 20);
    kavrin::test::TempFolder folder;
    const std::string local = folder / "upload.bin";
    kavrin::test::WriteTextFile(local, payload);
    struct Case {
        const char* name;
        DataPeer::Mode mode;
        bool transferred;
        std::string message;
    } cases[] = {
        {"complete", DataPeer::Mode::ReceiveAll, true, "226 Stored"},
        // The server says it stored the file, but it got only part of it.
        {"data reset", DataPeer::Mode::ReceiveSomeAndReset, false, Text(TextId::NetworkError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataPeer peer(c.mode);
        Script script = LoggedOn();
        script.ExpectLine("TYPE I").Send("200 Binary\r\n").ExpectLine("PASV").Send(peer.PassiveReply());
        script.ExpectLine("STOR remote.bin").Send("150 Go ahead\r\n");
        // With ReceiveAll the peer is done only when the client ends the data connection. The
        // client therefore has to close it before it waits for the 226, or both sides would wait
        // for each other until the time limit.
        script.Then([&peer](Session&) {
            (void)peer.Finish();
            return true;
        });
        script.Send("226 Stored\r\n");
        ScriptedLineServer server(script);
        ccFtpClient client;
        client.m_nTimeout = 5;
        ASSERT_TRUE(LogOn(client, server));
        EXPECT_EQ(client.TransferFile("remote.bin", local, true, false), c.transferred);
        EXPECT_EQ(client.Message(), c.message);
        if (c.transferred) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 8 MiB strings on a
            // failure. This second Finish returns the stored bytes.
            EXPECT_TRUE(peer.Finish() == payload);
        }
    }
}

TEST(FtpTransfer, RefusedBeforeTheNetwork)
{
    kavrin::test::TempFolder folder;
    Script script = LoggedOn();
    // The only answer in the script, meant for the NOOP at the end. A command sent by one of the
    // refused calls would use it up and also appear in the received lines.
    Answer(script, "200 fine\r\n");
    ScriptedLineServer server(script);
    ccFtpClient client;
    ASSERT_TRUE(LogOn(client, server));
    // A local file that cannot be read, or written.
    EXPECT_FALSE(client.TransferFile("remote.bin", folder / "missing.bin", true, false));
    EXPECT_EQ(client.Message(), Text(TextId::LocalFileOpenFailed));
    EXPECT_FALSE(client.TransferFile("remote.bin", folder / "no/such/folder.bin", true, true));
    EXPECT_EQ(client.Message(), Text(TextId::LocalFileOpenFailed));
    // A name with a line end would carry a second command.
    EXPECT_FALSE(client.SendCommand("RETR a\r\nDELE b"));
    EXPECT_EQ(client.Message(), Text(TextId::NetworkError));
    EXPECT_TRUE(client.SendCommand("NOOP"));
    client.Logoff();
    ASSERT_TRUE(server.WaitForConversations(1));
    EXPECT_EQ(Lines(server.ReceivedOn(0)),
              (std::vector<std::string>{"USER kavrin", "PASS geheim", "NOOP", "QUIT"}));
}

TEST(FtpTransfer, PassiveReplyWithoutAnAddressFails)
{
    kavrin::test::TempFolder folder;
    Script script = LoggedOn();
    Answer(script, "200 Binary\r\n");
    // The code 227 reports success, but there is no address to connect to, so the transfer has to
    // fail on the text of the reply. Neither answer checks the command it follows.
    Answer(script, "227 Entering Passive Mode\r\n");
    ScriptedLineServer server(script);
    ccFtpClient client;
    ASSERT_TRUE(LogOn(client, server));
    kavrin::test::WriteTextFile(folder / "keep.bin", "kept");
    EXPECT_FALSE(client.TransferFile("remote.bin", folder / "keep.bin", true, true));
    EXPECT_EQ(kavrin::test::ReadTextFile(folder / "keep.bin"), "kept");
}

// A passive reply that names another host: the data still goes to the
// server of the control connection, never to the third machine.
TEST(FtpTransfer, PassiveDataGoesToTheControlConnectionsPeerOnly)
{
    const std::string payload = Payload(100000);
    kavrin::test::TempFolder folder;
    const std::string local = folder / "upload.bin";
    kavrin::test::WriteTextFile(local, payload);
    // Here the name stands for the data side; the scripted control server is called control below.
    DataPeer server(DataPeer::Mode::ReceiveAll);
    // The third machine listens on the same port of another address.
    const int third = DataPeer::ListeningSocket(htonl(0x7F000002), server.Port()); // 127.0.0.2
    ASSERT_GE(third, 0);
    const std::string elsewhere = "227 Entering Passive Mode (127,0,0,2," + std::to_string(server.Port() / 256) + "," +
                                  std::to_string(server.Port() % 256) + ")\r\n";
    Script script = LoggedOn();
    script.ExpectLine("TYPE I").Send("200 Binary\r\n").ExpectLine("PASV").Send(elsewhere);
    script.ExpectLine("STOR remote.bin").Send("150 Go ahead\r\n");
    script.Then([&server](Session&) {
        (void)server.Finish();
        return true;
    });
    script.Send("226 Stored\r\n");
    ScriptedLineServer control(script);
    ccFtpClient client;
    client.m_nTimeout = 5;
    ASSERT_TRUE(LogOn(client, control));
    EXPECT_TRUE(client.TransferFile("remote.bin", local, true, false)) << client.Reason();
    EXPECT_TRUE(server.Finish() == payload);
    // The kernel completes a connection on a listening socket without an accept, and the socket
    // then polls as readable. A zero timeout is enough, since the transfer is already over.
    pollfd waiting{third, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "nothing connected to the third machine";
    ::close(third);
}

// A download is bounded: past the bound it fails, and the local file and
// its folder stay as they were.
TEST(FtpTransfer, ADownloadLargerThanTheBoundFails)
{
    kavrin::test::TempFolder folder;
    const std::string local = folder / "local.bin";
    kavrin::test::WriteTextFile(local, "the old content");
    DataPeer peer(DataPeer::Mode::SendAndClose, Payload(300000));
    Script script = LoggedOn();
    script.ExpectLine("TYPE I").Send("200 Binary\r\n").ExpectLine("PASV").Send(peer.PassiveReply());
    script.ExpectLine("RETR remote.bin").Send("150 Here it comes\r\n");
    // When the client stops at its bound and closes the connection, the peer's send returns with
    // an error, so this wait ends although not all 300000 bytes were taken.
    script.Then([&peer](Session&) {
        (void)peer.Finish();
        return true;
    }).Send("226 Done\r\n");
    ScriptedLineServer server(script);
    ccFtpClient client;
    client.m_nTimeout = 2;
    // A third of what the peer offers, so the bound is passed while the data is still coming.
    client.m_nMaxDownloadBytes = 100000;
    ASSERT_TRUE(LogOn(client, server));
    EXPECT_FALSE(client.TransferFile("remote.bin", local, true, true));
    EXPECT_EQ(client.Message(), Text(TextId::FileError));
    // The message gives the general file error; the bound itself, 100000, is named only in the
    // reason.
    EXPECT_EQ(client.Reason(), Text(TextId::FtpDownloadTooLarge, 100000));
    EXPECT_EQ(kavrin::test::ReadTextFile(local), "the old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
}
