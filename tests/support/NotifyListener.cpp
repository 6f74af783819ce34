#include "tests/support/NotifyListener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrin::test {

NotifyListener::NotifyListener(const std::filesystem::path& path) : path_(path.string())
{
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path_;
}

NotifyListener::~NotifyListener() { ::close(fd_); }

bool NotifyListener::WaitFor(const std::string& text, int timeoutMs)
{
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            reports.emplace_back(buffer, static_cast<std::size_t>(n));
            if (reports.back().find(text) != std::string::npos)
                return true;
        }
    }
    return false;
}

} // namespace kavrin::test
