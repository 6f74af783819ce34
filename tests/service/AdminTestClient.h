// A scripted administrator for the tests of the TCP channel: a plain
// socket on the test's side whose waits pump the thread's message pump, so
// the service's listener and sessions (driven by the same thread) answer
// while the test waits.
#pragma once

#include "tests/net/NetTestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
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
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        if (receiveBuffer > 0)
            (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!from.empty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
                ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return; // not connected
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without waiting: the service that accepts runs on this thread.
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 || errno == EINPROGRESS;
    }
    ~AdminTestClient() { Close(); }
    AdminTestClient(const AdminTestClient&) = delete;
    AdminTestClient& operator=(const AdminTestClient&) = delete;

    // The connection was started (it completes while the thread pumps).
    [[nodiscard]] bool Connected() const { return connected_; }

    // One send call: the service reads it as one command.
    bool Send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN)
                return false;
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                ThisThreadPump().SleepAndPump(5);
        }
        return true;
    }
    // Pumps until the received bytes hold `text`; false on time-out.
    bool WaitFor(const std::string& text, int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Take(), received_.find(text) != std::string::npos; }, timeoutMs);
    }
    // Pumps until the received bytes are at least `size` long.
    bool WaitForSize(std::size_t size, int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Take(), received_.size() >= size; }, timeoutMs);
    }
    // Pumps until the service closed the connection.
    bool WaitForClose(int timeoutMs = 10000)
    {
        return PumpUntil([&] { return Take(), closed_; }, timeoutMs);
    }
    // Everything received so far, emptied.
    std::string TakeReceived()
    {
        Take();
        std::string all;
        all.swap(received_);
        return all;
    }
    // Everything received so far (reads what is waiting, keeps it).
    const std::string& Received()
    {
        Take();
        return received_;
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    void Take()
    {
        char buffer[65536];
        while (fd_ >= 0 && !closed_) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                received_.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                closed_ = true;
            else
                return;
        }
    }

    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

} // namespace kavrin::test
