// The POP3/IMAP page's rules without a window: how an account is listed
// and switched off and on (a "!" before its server), how a typed accepted
// domain is stored, the server type of an account and the standard port
// that follows it, the display name that follows user and server while it
// has their form, and which fields of the account dialog are enabled.
#pragma once

#include "core/config/ConfigRecords.h"

#include <string>
#include <string_view>

namespace kavrin::configui {

// The account's line: server, " / ", user name; a switched-off account's
// line is "[off] " and its server without the "!".
[[nodiscard]] std::string AccountLine(const POP3_IMAP_Properties& account);
// Switches the account off ("!" before the server) or on again.
void ToggleAccount(POP3_IMAP_Properties& account);

// A typed accepted domain: lower case, without any "@" or "*" (an empty
// text stays empty).
[[nodiscard]] std::string NormaliseAcceptedDomain(std::string_view typed);

// Server type: 0 POP3, 1 POP3-SSL, 2 IMAP, 3 IMAP-SSL.
[[nodiscard]] int ServerTypeOf(const POP3_IMAP_Properties& account);
// Sets SSL and IMAP_not_POP from a server type; any other type sets neither.
void SetServerType(POP3_IMAP_Properties& account, int type);
// The port after switching to the type: a standard port (110, 995, 143,
// 993) becomes the new type's standard port, any other port stays.
[[nodiscard]] int PortAfterTypeChange(int port, int type);

// The display name that a new or unnamed account shows: user "/" server.
[[nodiscard]] std::string DefaultDisplayName(const std::string& user, const std::string& server);
// The display name after the user name or server changed from the old to
// the new values: it follows while it has the old values' form, otherwise
// it is the user's own and stays.
[[nodiscard]] std::string FollowingDisplayName(const std::string& displayName, const std::string& oldUser,
                                               const std::string& oldServer, const std::string& newUser,
                                               const std::string& newServer);

// Which fields of the account dialog are enabled. kind 1 is a single
// mailbox forwarded to one address; keepMode 2 keeps mail for some days.
struct AccountEnabling {
    bool forwardAddress = false;
    bool rerouteCheck = false;
    bool rerouteAddress = false;
    bool days = false;
};
[[nodiscard]] AccountEnabling AccountEnablingFor(int kind, bool reroute, int keepMode);

} // namespace kavrin::configui
