// What counts as a TCP/UDP port number. The configuration keeps ports as
// plain integers; a number outside 1-65535 is refused where it is typed,
// where the service reads it and where a socket would send it to the wire,
// so it is never cut to 16 bits and sent to some other port.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>

namespace kavrin {

inline constexpr int kLowestPort = 1;
inline constexpr int kHighestPort = 65535;

// True for a port a connection can be made to.
[[nodiscard]] constexpr bool IsConnectablePort(long long port) { return port >= kLowestPort && port <= kHighestPort; }

// The port in network byte order for a connect (1-65535), or for a bind
// when anyPortAllowed (0 asks the system for one); none for anything else.
[[nodiscard]] inline std::optional<in_port_t> NetworkPort(long long port, bool anyPortAllowed = false)
{
    if (!IsConnectablePort(port) && !(anyPortAllowed && port == 0))
        return std::nullopt;
    return htons(static_cast<std::uint16_t>(port));
}

} // namespace kavrin
