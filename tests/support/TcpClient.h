// The test's own end of a TCP connection to a server under test: a plain
// blocking socket, for tests that speak to the server byte by byte or only
// ask whether it takes connections.
#pragma once

#include "core/archive/UniqueFd.h"

#include <string>

namespace kavrin::test {

// Connected to address:port (127.0.0.1 unless a test's private network
// gives another address); not open when the connection was refused.
[[nodiscard]] UniqueFd ConnectTcp(unsigned port, const std::string& address = "127.0.0.1");

// Whether something accepts TCP connections on the loopback port.
[[nodiscard]] bool LoopbackPortAnswers(unsigned port);

} // namespace kavrin::test
