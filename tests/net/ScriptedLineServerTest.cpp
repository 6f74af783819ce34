// The scripted peer that many tests talk to: it finds a line's end and a
// terminator however the client's bytes are cut into reads, while it looks
// at each received byte only once.
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TcpClient.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

// A client on a plain socket that sends its bytes in two pieces, the second
// only once the server has read the first, so that each arrives in a read
// of its own.
class TwoPieceClient {
public:
    explicit TwoPieceClient(unsigned port) : m_fd(ConnectTcp(port)) {}

    bool SendInTwo(const std::string& bytes, std::size_t cut, const ScriptedLineServer& server)
    {
        if (!m_fd || !SendAll(bytes.substr(0, cut)))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.Received().size() < cut) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // until the server read it
        }
        return SendAll(bytes.substr(cut));
    }
    // What the server sent until `text` came, or until it closed or 10 s passed.
    std::string ReceiveUntil(const std::string& text)
    {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd waiting{m_fd.Get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

private:
    bool SendAll(const std::string& bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::send(m_fd.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    UniqueFd m_fd;
};

TEST(ScriptedLineServer, FindsEveryEndHoweverTheBytesAreCutIntoReads)
{
    struct Case {
        const char* name;
        std::function<Script()> script;
        std::string sent;
    };
    const Case cases[] = {
        // False starts of the terminator before it, and one cut between
        // each of its bytes.
        {"data up to its terminator",
         [] { return Script().ReadUntil("\r\n.\r\n").Send("250 ok\r\n"); },
         "Subject: x\r\n\r\n.x\r\n..\r\n\r\nend\r\n.\r\n"},
        // The second line's end comes after the first line was taken from
        // the front of what was read.
        {"two lines",
         [] { return Script().ExpectLine("MAIL FROM:<a@b>").ExpectLine("RCPT TO:<c@d>").Send("250 ok\r\n"); },
         "MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\n"},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 1; cut < c.sent.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut) + " bytes");
            ScriptedLineServer server(c.script());
            TwoPieceClient client(server.Port());
            ASSERT_TRUE(client.SendInTwo(c.sent, cut, server));
            ASSERT_EQ(client.ReceiveUntil("250 ok\r\n"), "250 ok\r\n");
            EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        }
    }
}

} // namespace
} // namespace kavrin::test
