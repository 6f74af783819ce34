// FtpDataConnection: the data connection of one FTP transfer or listing, a
// plain TCP stream used blocking, as the design's data socket is: it does
// not pump the thread's messages. Every wait (connect, accept, each receive
// and send) ends after the time limit. In active mode the listener is bound
// to the control connection's own address and takes only a connection from
// the server's address; anyone else is turned away while the wait goes on.
// Also here: reading the address of a PASV reply and writing the argument
// of a PORT command.
// Failures are reported by the result; Failure() says why in words.
#pragma once

#include "core/archive/UniqueFd.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin::ftp {

// The dotted host and port a PASV reply names between its parentheses
// ("227 Entering Passive Mode (192,0,2,7,19,136)" gives 192.0.2.7 and
// 5000); nothing when they are missing or not six numbers of 0 to 255.
struct DataAddress {
    std::string host;
    unsigned port = 0;
};
[[nodiscard]] std::optional<DataAddress> ParsePassiveReply(std::string_view reply);

// The argument of PORT: "h1,h2,h3,h4,p1,p2".
[[nodiscard]] std::string PortArgument(const std::string& dottedAddress, unsigned port);

class FtpDataConnection {
public:
    explicit FtpDataConnection(int timeoutSeconds) : m_timeoutMs(timeoutSeconds * 1000) {}

    // Passive mode: connects to the server's data port.
    bool Connect(const std::string& dottedAddress, unsigned port);
    // Active mode: listens on the local address, on a port of the system's
    // choice (given back), for the server at `serverAddress`.
    bool Listen(const std::string& localAddress, const std::string& serverAddress, unsigned& port);
    // Active mode: waits for the server's connection.
    bool Accept();

    // Up to `length` bytes; 0 when the server ended the data, -1 on an
    // error or when nothing came within the limit.
    [[nodiscard]] int Receive(char* buffer, std::size_t length);
    // Sends every byte; false on an error or when the server took nothing
    // within the limit.
    [[nodiscard]] bool SendAll(const char* data, std::size_t length);

    // An orderly end (the server sees the end of the data).
    void Close();
    // A reset: the server sees the transfer fail, not end.
    void Abort();

    [[nodiscard]] const std::string& Failure() const { return m_failure; }

private:
    // Waits until the descriptor shows `events`; false (with the reason
    // noted) on time-out or error.
    bool WaitFor(int fd, short events, int timedOutText, int failedText);
    bool Fail(const std::string& what);

    int m_timeoutMs;
    UniqueFd m_listener;
    UniqueFd m_data;
    std::string m_serverAddress;
    std::string m_failure;
};

} // namespace kavrin::ftp
