// The probe of a local address: whether a connection bound to it reaches a
// given host. The service makes it before it switches a connection to
// another local address, so one probe decides for the mailbox sessions and
// for the SMTP connections alike.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin {

// "" when a fresh socket bound to localAddress (any port) connects to
// host:port within timeoutSeconds; otherwise why it did not, as a log text:
// the address could not be bound, is not available on this machine
// (10049), or no connection came up (refused, or the socket's reason: a
// ccException is caught and becomes the reason). The socket is closed again either way. `log` is the
// socket's log sink (may be null).
[[nodiscard]] std::string ProbeLocalAddress(const std::string& localAddress, const std::string& host, unsigned port,
                                            int timeoutSeconds, Dialog_with_Logfile_and_Trigger* log);

} // namespace kavrin
