// The switch of the mailbox connections to another local address, when a
// mailbox cannot be reached while External_source_IP leaves the choice to
// the service ("Automatic"). A candidate works when a socket bound to it
// connects to the HTTP proxy (when one is configured) or to port 80 of the
// public update web server. The switch is tried at most once per cycle; the
// address found stays in use until the configuration is loaded again
// (mail/state/LocalAddressesInUse.h).
#pragma once

namespace kavrin {

struct MailContext;

// The public web server of the signature updates, which also serves as the
// reachability test of a local address when no HTTP proxy is configured.
inline constexpr const char* kUpdateWebHost = "update.kavrin.de";

// Rebuilds the local-address choices from the host's addresses, marks the
// switch as tried, and moves the external address in use to the first
// other address that works (logging the change). When none works, the
// address in use stays; each candidate that failed is logged with why.
void SwitchExternalAddress(const MailContext& mail);

} // namespace kavrin
