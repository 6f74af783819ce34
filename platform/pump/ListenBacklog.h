// The longest queue of not yet accepted connections that the system allows
// a listening socket (net.core.somaxconn). A burst of connections larger
// than a listener's backlog is not refused on Linux: the overflow is
// dropped silently and its clients wait for their retries, so the
// listeners that a burst may meet ask for the system's maximum.
#pragma once

namespace kavrin {

[[nodiscard]] int SystemListenBacklog();

} // namespace kavrin
