/*
 * Makes blocking IPv4 connections for the tests and reports any failure, an unparsable address
 * included, as an empty UniqueFd.
 */
#include "tests/support/TcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kavrin::test {

UniqueFd ConnectTcp(unsigned port, const std::string& address)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!fd || ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1
        || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
        return {};
    return fd;
}

// The kernel completes the connection for a listening socket, so this succeeds before the server
// accepts.
bool LoopbackPortAnswers(unsigned port) { return ConnectTcp(port).IsOpen(); }

} // namespace kavrin::test
