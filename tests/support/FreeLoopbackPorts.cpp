#include "tests/support/FreeLoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::test {

uint16_t PickFreeLoopbackPort()
{
    return PickFreeLoopbackPorts(1).front();
}

std::vector<uint16_t> PickFreeLoopbackPorts(std::size_t count)
{
    std::vector<int> fds;
    std::vector<uint16_t> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        fds.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            break;
        ports.push_back(ntohs(addr.sin_port));
    }
    for (const int fd : fds)
        ::close(fd);
    if (ports.size() != count)
        throw std::runtime_error("no free loopback port");
    return ports;
}

} // namespace kavrin::test
