// A listener and its session sockets built from ccSocket the way the
// administration channel builds them: the listener makes a session for each
// connection, links it through m_pParent and deletes it in OnChildClosed.
// A session's command runs a whole conversation with a mailbox server inside
// its own receive handler (an administrator's cycle command). While that
// nested wait runs, the thread's other sessions must be served, and the
// commanding session, closed by its peer meanwhile, must live until its
// handler has returned.
#include "net/ccSocket.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TcpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;

// What happened, in order.
using EventLog = std::vector<std::string>;

class Session final : public ccSocket {
public:
    using Command = std::function<void(Session&, const std::string& line)>;

    Session(EventLog& log, Command command) : m_log(log), m_command(std::move(command)) {}
    ~Session() override { m_log.push_back("session destroyed"); }

protected:
    void OnReceive(int error) override
    {
        ccSocket::OnReceive(error);
        while (!m_Lines.empty())
            m_command(*this, TakeLine());
    }

private:
    EventLog& m_log;
    Command m_command;
};

class Listener final : public ccSocket {
public:
    Listener(EventLog& log, Session::Command command) : m_log(log), m_command(std::move(command)) {}

    std::vector<std::unique_ptr<Session>> sessions;

protected:
    void OnAccept(int /*error*/) override
    {
        auto session = std::make_unique<Session>(m_log, m_command);
        if (!Accept(*session))
            return;
        session->m_pLog = m_pLog;
        session->m_pParent = this;
        sessions.push_back(std::move(session));
    }

    void OnChildClosed(ccSocket* child) override
    {
        const auto it = std::find_if(sessions.begin(), sessions.end(),
                                     [&](const std::unique_ptr<Session>& s) { return s.get() == child; });
        if (it == sessions.end())
            return;
        std::unique_ptr<Session> gone = std::move(*it);
        sessions.erase(it);
        m_log.push_back("session closed");
        DeleteSocketWhenIdle(std::move(gone));
    }

private:
    EventLog& m_log;
    Session::Command m_command;
};

// A blocking client on the test's side of the administration channel.
class AdminClient {
public:
    explicit AdminClient(unsigned port) : m_fd(ConnectTcp(port))
    {
        EXPECT_TRUE(m_fd.IsOpen()) << "no connection to port " << port;
    }

    void Send(const std::string& text)
    {
        EXPECT_EQ(::send(m_fd.Get(), text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    void Close() { m_fd.Reset(); }

private:
    UniqueFd m_fd;
};

std::ptrdiff_t PositionOf(const EventLog& log, const std::string& entry)
{
    const auto it = std::find(log.begin(), log.end(), entry);
    return it == log.end() ? -1 : it - log.begin();
}

TEST(SessionSockets, CycleCommandWaitsNestedWhileOthersAreServedAndItsClosedSessionOutlivesTheHandler)
{
    // The mailbox answers STAT only after a while, so the cycle really waits.
    ScriptedLineServer mailbox(Script()
                                   .Send("+OK hello\r\n")
                                   .ExpectLine("STAT")
                                   .Stall(300)
                                   .Send("+OK 0 0\r\n")
                                   .ExpectLine("QUIT")
                                   .Send("+OK bye\r\n"));
    EventLog log;
    std::unique_ptr<AdminClient> commanding, watching;

    Session::Command command = [&](Session& self, const std::string& line) {
        if (line != "t\r\n") {
            log.push_back("served " + line);
            return;
        }
        log.push_back("cycle starts");
        ccSocket pop;
        pop.m_nTimeout = 10;
        ASSERT_TRUE(pop.Create());
        ASSERT_TRUE(pop.OpenConnection("127.0.0.1", mailbox.Port()));
        EXPECT_EQ(pop.ReceiveResponse(), "+OK hello\r\n");
        // The commanding administrator goes away and the other one speaks
        // while the cycle waits for the mailbox.
        commanding->Close();
        watching->Send("status\r\n");
        EXPECT_EQ(pop.TransmitLine("STAT\r\n"), 6);
        EXPECT_EQ(pop.ReceiveResponse(), "+OK 0 0\r\n");
        EXPECT_EQ(pop.TransmitLine("QUIT\r\n"), 6);
        EXPECT_EQ(pop.ReceiveResponse(), "+OK bye\r\n");
        pop.Close();
        // The session is still whole here, though its listener let it go.
        log.push_back(self.m_bClosed ? "cycle ends on a closed session" : "cycle ends");
    };

    Listener listener(log, command);
    ASSERT_TRUE(listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(5));
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(listener.GetSockName(address, port));

    commanding = std::make_unique<AdminClient>(port);
    ASSERT_TRUE(PumpUntil([&] { return listener.sessions.size() == 1; }));
    watching = std::make_unique<AdminClient>(port);
    ASSERT_TRUE(PumpUntil([&] { return listener.sessions.size() == 2; }));

    commanding->Send("t\r\n");
    ASSERT_TRUE(PumpUntil([&] { return PositionOf(log, "session destroyed") >= 0; }));

    const auto starts = PositionOf(log, "cycle starts");
    const auto served = PositionOf(log, "served status\r\n");
    const auto closed = PositionOf(log, "session closed");
    const auto ends = PositionOf(log, "cycle ends on a closed session");
    const auto destroyed = PositionOf(log, "session destroyed");
    ASSERT_GE(starts, 0);
    EXPECT_GT(served, starts) << "the other session was served during the cycle";
    EXPECT_LT(served, ends);
    EXPECT_GT(closed, starts) << "the close was handled during the cycle";
    EXPECT_LT(closed, ends);
    EXPECT_EQ(destroyed, ends + 1) << "freed right after its handler returned";
    EXPECT_EQ(listener.sessions.size(), 1u);
    EXPECT_TRUE(mailbox.Failures().empty());
}

} // namespace
} // namespace kavrin::test
