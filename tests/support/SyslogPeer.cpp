/*
 * Binds a datagram socket at a path and hands out one message per read. ReceiveAll() and WaitFor()
 * are both loops over Receive(), so a message taken by one call is gone for the next. The
 * destructor also removes the socket's file.
 */
#include "tests/support/SyslogPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kavrin::test {

SyslogPeer::SyslogPeer(std::string path) : m_path(std::move(path))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed structure supplies: with
    // Linux's 108-byte sun_path, 107 characters fit.
    if (m_path.size() >= sizeof address.sun_path)
        throw std::runtime_error("syslog socket path too long: " + m_path);
    std::memcpy(address.sun_path, m_path.data(), m_path.size());
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Read before close(), which may change errno.
        const std::string reason = std::strerror(errno);
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("cannot bind " + m_path + ": " + reason);
    }
}

SyslogPeer::~SyslogPeer()
{
    ::close(m_fd);
    ::unlink(m_path.c_str());
}

std::optional<std::string> SyslogPeer::Receive(int timeoutMs)
{
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0)
        return std::nullopt;
    // One recv takes exactly one datagram and cuts off what exceeds the buffer. An empty datagram
    // gives an empty string, not nullopt.
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::vector<std::string> SyslogPeer::ReceiveAll(int quietMs)
{
    std::vector<std::string> all;
    // The quiet time starts again with each message, so the whole call may take much longer than
    // quietMs.
    while (auto message = Receive(quietMs))
        all.push_back(*message);
    return all;
}

std::optional<std::string> SyslogPeer::WaitFor(const std::string& text, int timeoutMs,
                                               std::vector<std::string>* skipped)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Only the remaining time is waited for, so other messages cannot extend the deadline:
        // with 1000 ms and an unrelated message after 300, the next wait is 700.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto message = Receive(static_cast<int>(left.count()));
        if (!message)
            return std::nullopt;
        if (message->find(text) != std::string::npos)
            return message;
        // The match itself is never added here; after a timeout the list holds what came instead.
        if (skipped)
            skipped->push_back(*message);
    }
}

} // namespace kavrin::test
