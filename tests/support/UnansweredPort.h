// UnansweredPort: a loopback port at which a connect neither succeeds nor is
// refused: a listener whose backlog is full and which never accepts, so the
// kernel drops every further connection request. Stands in for an address
// that never answers, without any traffic leaving the machine.
#pragma once

#include <string>
#include <vector>

namespace kavrin::test {

class UnansweredPort {
public:
    // A free port of 127.0.0.1, or the given address and port.
    UnansweredPort();
    UnansweredPort(const std::string& address, unsigned port);
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    [[nodiscard]] unsigned Port() const { return m_port; }

private:
    int m_listenFd = -1;
    unsigned m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace kavrin::test
