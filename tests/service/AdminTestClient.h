// A scripted administrator for the tests of the TCP channel: a plain
// socket on the test's side whose waits pump the thread's message pump, so
// the service's listener and sessions (driven by the same thread) answer
// while the test waits.
#pragma once

#include "tests/net/NetTestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {

class AdminTestClient {
public:
    // Connects to 127.0.0.1:port; `receiveBuffer` > 0 shrinks the socket's
    // receive buffer (a peer that reads little); `from` is the loopback
    // address it connects from (another peer address), "" = the default.
    explicit AdminTestClient(unsigned port, int receiveBuffer = 0, const std::string& from = "")
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        if (receiveBuffer > 0)
            (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!from.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
                ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return; // not connected
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without waiting: the service that accepts runs on this thread.
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 || errno == EINPROGRESS;
    }
    ~AdminTestClient() { Close(); }
    AdminTestClient(const AdminTestClient&) = delete;
    AdminTestClient& operator=(const AdminTestClient&) = delete;

    // The connection was started (it completes while the thread pumps).
    [[nodiscard]] bool Connected() const { return m_connected; }

    // One send call: the service reads it as one command.
    bool Send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                ThisThreadPump().SleepAndPump(5);
        }
        return true;
    }
    // The segments the kernel had to send again on this connection, its
    // connection request included (one a full listen queue dropped is sent
    // again a second later); -1 when the kernel does not say.
    [[nodiscard]] long Retransmissions() const
    {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return -1;
        return static_cast<long>(info.tcpi_total_retrans);
    }
    // Pumps until the received bytes hold `text`; false on time-out.
    bool WaitFor(const std::string& text, int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Take(), m_received.find(text) != std::string::npos; }, timeoutMs);
    }
    // Pumps until the received bytes are at least `size` long.
    bool WaitForSize(std::size_t size, int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Take(), m_received.size() >= size; }, timeoutMs);
    }
    // Pumps until the service closed the connection.
    bool WaitForClose(int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Take(), m_closed; }, timeoutMs);
    }
    // Everything received so far, emptied.
    std::string TakeReceived()
    {
        Take();
        std::string all;
        all.swap(m_received);
        return all;
    }
    // Everything received so far (reads what is waiting, keeps it).
    const std::string& Received()
    {
        Take();
        return m_received;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void Take()
    {
        char buffer[65536];
        while (m_fd >= 0 && !m_closed) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                m_received.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                m_closed = true;
            else
                return;
        }
    }

    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_received;
};

} // namespace kavrin::test
