/*
 * Binds a datagram socket at the given path and receives reports from it only while WaitFor runs,
 * adding each one to `reports`.
 */
#include "tests/support/NotifyListener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrin::test {

NotifyListener::NotifyListener(const std::filesystem::path& path) : m_path(path.string())
{
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, m_path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << m_path;
}

NotifyListener::~NotifyListener() { ::close(m_fd); }

bool NotifyListener::WaitFor(const std::string& text, int timeoutMs)
{
    timeval tv{0, 100000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Each pass blocks for at most 100 ms, so a limit of 250 allows up to three receives and a
    // limit of 0 none. Only reports that arrive during this call are compared; those already in
    // `reports` are not searched again.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        char buffer[512];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            reports.emplace_back(buffer, static_cast<std::size_t>(n));
            if (reports.back().find(text) != std::string::npos)
                return true;
        }
    }
    return false;
}

} // namespace kavrin::test
