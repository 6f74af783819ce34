// A port read from the stored configuration, checked before anything
// connects to it: a number outside 1-65535 (typed before the dialogs
// checked it, or written into the registry by hand) names itself in the log
// and the connection is not made, rather than a socket cutting it to some
// other port and sending the user name there.
#pragma once

#include <optional>
#include <string>

namespace kavrin {

// The log line for a stored port no connection can be made to (with the
// server it belongs to), or none for a usable port.
[[nodiscard]] std::optional<std::string> StoredPortRefusal(const std::string& server, int port);

} // namespace kavrin
