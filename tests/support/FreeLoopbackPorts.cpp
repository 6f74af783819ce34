#include "tests/support/FreeLoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace kavrin::test {

namespace {

// The ports are taken from below the kernel's range for outgoing
// connections. A port from that range may be given, a moment after it was
// found free, to the client side of any connection another test makes; a
// daemon then fails to bind it while the readiness check (the port is in
// use) passes, and the test meets a refused connection.
constexpr unsigned kLowestPort = 10000;

// The service's own default ports (discovery, administrator channel,
// answers), which tests may run it on.
bool IsServicePort(unsigned port)
{
    return port >= 22770 && port <= 22779;
}

unsigned FirstOutgoingPort()
{
    unsigned low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned read = 0;
    if (range >> read && read > kLowestPort + 1000)
        low = read;
    return low;
}

// Binds `fd` to 127.0.0.1:port; false when the port is taken.
bool BindLoopback(int fd, uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

} // namespace

uint16_t PickFreeLoopbackPort()
{
    return PickFreeLoopbackPorts(1).front();
}

std::vector<uint16_t> PickFreeLoopbackPorts(std::size_t count)
{
    static std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::uniform_int_distribution<unsigned> pick(kLowestPort, FirstOutgoingPort() - 1);
    std::vector<int> fds;
    std::vector<uint16_t> ports;
    // Held bound together until all are found, so that they differ.
    for (int attempt = 0; attempt < 1000 && ports.size() < count; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        const auto port = static_cast<uint16_t>(pick(random));
        if (IsServicePort(port) || !BindLoopback(fd, port)) {
            ::close(fd);
            continue;
        }
        fds.push_back(fd);
        ports.push_back(port);
    }
    for (const int fd : fds)
        ::close(fd);
    if (ports.size() != count)
        throw std::runtime_error("no free loopback port");
    return ports;
}

} // namespace kavrin::test
