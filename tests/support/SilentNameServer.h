// SilentNameServer: a UDP socket on port 53 of a loopback address that takes
// DNS questions and never answers, a name server that is down without
// saying so. Port 53 is fixed, so it belongs in a private network namespace
// (PrivateNetwork.h). Throws std::runtime_error when it cannot bind.
#pragma once

#include <string>

namespace kavrin::test {

class SilentNameServer {
public:
    explicit SilentNameServer(const std::string& address);
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

private:
    int m_fd = -1;
};

} // namespace kavrin::test
