// The local address of the mailbox connections, and the switch to another
// local address when a mailbox cannot be reached while the configuration
// leaves the choice to the service ("Automatic"). A candidate works when a
// socket bound to it connects to the HTTP proxy (when one is configured) or
// to port 80 of the public update web server. The switch is tried at most
// once per cycle; the address found stays in use until the configuration
// is loaded again.
#pragma once

#include <string>

class MailProcessor;

namespace kavrin {

// The public web server of the signature updates, which also serves as the
// reachability test of a local address when no HTTP proxy is configured.
inline constexpr const char* kUpdateWebHost = "update.kavrin.de";

// The local address a mailbox connection binds to: empty for any address
// ("Default", or "Automatic" before any address is known), the address in
// use for "Automatic", else the configured address itself.
[[nodiscard]] std::string MailboxBindAddress(const MailProcessor& processor);

// Rebuilds the local-address list, marks the switch as tried, and moves
// ExternalAddressInUse to the first other address that works (logging the
// change). Nothing happens, and nothing is logged, when none works.
void SwitchExternalAddress(MailProcessor& processor);

} // namespace kavrin
