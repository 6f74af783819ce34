// Helpers for the pump tests: a blocking loopback listener the test drives by
// hand, an AsyncSocket that records the notifications it gets, and the two
// joined as a connected pair.
#pragma once

#include "platform/pump/AsyncSocket.h"
#include "platform/pump/Clock.h"
#include "platform/pump/WinsockErrors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kavrin::test {

// A plain blocking listener on 127.0.0.1 with a port of its own.
class LoopbackListener {
public:
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_fd, 8);
        socklen_t len = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~LoopbackListener()
    {
        for (int fd : m_accepted)
            ::close(fd);
        ::close(m_fd);
    }
    unsigned Port() const { return m_port; }
    // Blocks until a client connected.
    int Accept()
    {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        m_accepted.push_back(fd);
        return fd;
    }
    static void SendAll(int fd, const std::string& text)
    {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    void CloseAccepted(int fd)
    {
        ::close(fd);
        std::erase(m_accepted, fd);
    }

private:
    int m_fd = -1;
    unsigned m_port = 0;
    std::vector<int> m_accepted;
};

// Records every notification as a short word ("connect:0", "write", "read",
// "close:0", ...); each handler may run an extra action.
class RecordingSocket : public AsyncSocket {
public:
    std::vector<std::string> events;
    std::function<void(RecordingSocket&)> onReceive, onClose, onSend, onConnect, onAccept;

    int CountOf(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }

    std::string ReadAll()
    {
        std::string all;
        char buf[4096];
        int n;
        while ((n = Receive(buf, sizeof buf)) > 0)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }

protected:
    void OnReceive(int error) override
    {
        events.push_back("read:" + std::to_string(error));
        if (onReceive)
            onReceive(*this);
    }
    void OnSend(int error) override
    {
        events.push_back("write:" + std::to_string(error));
        if (onSend)
            onSend(*this);
    }
    void OnConnect(int error) override
    {
        events.push_back("connect:" + std::to_string(error));
        if (onConnect)
            onConnect(*this);
    }
    void OnClose(int error) override
    {
        events.push_back("close:" + std::to_string(error));
        if (onClose)
            onClose(*this);
    }
    void OnAccept(int error) override
    {
        events.push_back("accept:" + std::to_string(error));
        if (onAccept)
            onAccept(*this);
    }
};

// Pumps until `done` holds or the time runs out; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    MessagePump& pump = ThisThreadPump();
    const auto deadline = NowMs() + timeoutMs;
    while (!done() && NowMs() < deadline)
        pump.SleepAndPump(10);
    return done();
}

// A client connected to a listener of its own, its first notifications
// (connect, write) taken; `peer` is the accepted end.
struct ConnectedPair {
    LoopbackListener listener;
    RecordingSocket client;
    int peer = -1;

    explicit ConnectedPair(long mask = FD_ALL_EVENTS)
    {
        EXPECT_TRUE(client.Create(0, SOCK_STREAM, mask));
        EXPECT_FALSE(client.Connect("127.0.0.1", listener.Port()));
        EXPECT_EQ(client.GetLastError(), WSAEWOULDBLOCK);
        peer = listener.Accept();
        EXPECT_TRUE(PumpUntil([&] { return client.CountOf((mask & FD_WRITE) ? "write" : "connect") > 0; }));
        client.events.clear();
    }
};

} // namespace kavrin::test
