// Ports of 127.0.0.1 that nothing listens on: for the servers a test starts,
// and for a connection that must be refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrin::test {

// A free TCP port of 127.0.0.1 (free at the moment of the call). Throws
// std::runtime_error when there is none.
[[nodiscard]] uint16_t PickFreeLoopbackPort();

// `count` free TCP ports of 127.0.0.1, all held open together so that they
// differ. Throws std::runtime_error when there are not so many.
[[nodiscard]] std::vector<uint16_t> PickFreeLoopbackPorts(std::size_t count);

} // namespace kavrin::test
