/*
 * Binds a UDP socket and never reads it: the kernel queues what arrives, so a client runs into its
 * timeout instead of getting the port-unreachable error that an unbound port would cause.
 */
#include "tests/support/SilentNameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {

SilentNameServer::SilentNameServer(const std::string& address)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    if (m_fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("cannot bind " + address + ":53");
    }
}

SilentNameServer::~SilentNameServer()
{
    ::close(m_fd);
}

} // namespace kavrin::test
