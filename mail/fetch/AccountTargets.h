// Whether an account says where its mail goes. A single mailbox without a
// forwarding address, or a collective one that reroutes unknown recipients
// to no address, would leave Exchange (or a guess such as the postmaster)
// to decide; such an account is not fetched, so its mail waits on the
// server until the address is entered.
#pragma once

#include <optional>
#include <string>

struct POP3_IMAP_Properties;

namespace kavrin {

// The log line that names the missing address; nothing when the account's
// targets are there.
[[nodiscard]] std::optional<std::string> MissingTargetRefusal(const POP3_IMAP_Properties& account);

} // namespace kavrin
