// Status reports to the service manager (systemd's notify protocol, written
// by hand): one datagram of "KEY=value" lines to the socket named in
// $NOTIFY_SOCKET (a path, or "@name" for the abstract namespace). Without
// that variable the process is not run by a notifying service manager and
// every report is a successful no-op, so the same code runs in a console.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Sends `state` (e.g. "READY=1\nSTATUS=running"). True when sent or when no
// service manager listens; false when $NOTIFY_SOCKET is set but the report
// could not be delivered, with the reason in `error` when given.
[[nodiscard]] bool SdNotify(std::string_view state, std::string* error = nullptr);

// Whether $NOTIFY_SOCKET names a service manager to report to.
[[nodiscard]] bool SdNotifyExpected();

} // namespace kavrin
