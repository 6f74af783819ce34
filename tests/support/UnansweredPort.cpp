#include "tests/support/UnansweredPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {

namespace {

// True when a non-blocking connect to the port completes within `ms`.
bool ConnectCompletes(int fd, const sockaddr_in& sa, int ms)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, ms) != 1)
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
}

} // namespace

UnansweredPort::UnansweredPort() : UnansweredPort("127.0.0.1", 0) {}

UnansweredPort::UnansweredPort(const std::string& address, unsigned port)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A fixed port used again within one test may still have connections of
    // its previous listener in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        throw std::runtime_error("UnansweredPort: not an address: " + address);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listenFd, 0) != 0)
        throw std::runtime_error("UnansweredPort: cannot listen");
    socklen_t len = sizeof sa;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // Fill the accept queue until a connection request goes unanswered.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        m_fillers.push_back(fd);
        if (!ConnectCompletes(fd, sa, 200))
            return;
    }
    throw std::runtime_error("UnansweredPort: the backlog never filled");
}

UnansweredPort::~UnansweredPort()
{
    for (int fd : m_fillers)
        ::close(fd);
    ::close(m_listenFd);
}

} // namespace kavrin::test
