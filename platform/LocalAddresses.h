// The host's own IPv4 addresses, read from its network interfaces (not from
// resolving the host name, which on many systems yields only a loopback
// alias): addresses of interfaces that are up, the non-loopback ones first
// in interface order, then the loopback ones; each address once, dotted.
// Empty when the interfaces cannot be read.
#pragma once

#include <string>
#include <vector>

namespace kavrin {

std::vector<std::string> LocalIPv4Addresses();

} // namespace kavrin
