// Account lines, domains, server types, display names and enabling of the
// POP3/IMAP page and its account dialog.
#include "configui/logic/AccountEditing.h"

#include "core/config/SettingValues.h"
#include "core/text/AsciiCase.h"

#include <array>
#include <algorithm>

namespace kavrin::configui {

namespace {

constexpr char kOffMark = '!';
// The standard port of each server type, by type.
constexpr std::array<int, 4> kStandardPorts = {110, 995, 143, 993};

} // namespace

// Only the first mark is taken off for display: server "!mail.example" with user "bob" gives
// "[off] mail.example / bob".
std::string AccountLine(const POP3_IMAP_Properties& account)
{
    const std::string& server = account.Server;
    if (!server.empty() && server.front() == kOffMark)
        return "[off] " + server.substr(1) + " / " + account.Username;
    return server + " / " + account.Username;
}

// The mark in the server text is the only record of the state, so two calls restore the account
// exactly, even with an empty server.
void ToggleAccount(POP3_IMAP_Properties& account)
{
    std::string& server = account.Server;
    if (!server.empty() && server.front() == kOffMark)
        server.erase(0, 1);
    else
        server.insert(server.begin(), kOffMark);
}

// The characters go wherever they stand, not just in front: "*@Example.COM" becomes "example.com".
std::string NormaliseAcceptedDomain(std::string_view typed)
{
    std::string domain = LowerAscii(typed);
    std::erase_if(domain, [](char c) { return c == '@' || c == '*'; });
    return domain;
}

// SSL counts 1 and IMAP 2, so the sum is also the index into kStandardPorts.
int ServerTypeOf(const POP3_IMAP_Properties& account) { return (account.SSL ? 1 : 0) + (account.IMAP_not_POP ? 2 : 0); }

void SetServerType(POP3_IMAP_Properties& account, int type)
{
    account.SSL = type == 1 || type == 3;
    account.IMAP_not_POP = type == 2 || type == 3;
}

int PortAfterTypeChange(int port, int type)
{
    // Checked first because the type indexes the table below; a type outside 0 to 3 leaves the
    // port alone.
    if (type < 0 || type >= static_cast<int>(kStandardPorts.size()))
        return port;
    // Port 995 with type 2 becomes 143, while a port such as 8110 is kept.
    if (std::find(kStandardPorts.begin(), kStandardPorts.end(), port) == kStandardPorts.end())
        return port;
    return kStandardPorts[static_cast<std::size_t>(type)];
}

std::string DefaultDisplayName(const std::string& user, const std::string& server) { return user + "/" + server; }

std::string FollowingDisplayName(const std::string& displayName, const std::string& oldUser,
                                 const std::string& oldServer, const std::string& newUser,
                                 const std::string& newServer)
{
    // "bob/a.example" follows a change of user to "ann" as "ann/a.example"; "Office" stays. An
    // empty name stays empty, as the default form has at least its "/".
    if (displayName != DefaultDisplayName(oldUser, oldServer))
        return displayName;
    return DefaultDisplayName(newUser, newServer);
}

// A single mailbox disables both reroute fields, even when reroute is set. The days field depends
// on keepMode alone.
AccountEnabling AccountEnablingFor(int kind, bool reroute, int keepMode)
{
    AccountEnabling e;
    const bool single = kind == 1;
    e.forwardAddress = single;
    e.rerouteCheck = !single;
    e.rerouteAddress = !single && reroute;
    e.days = keepMode == kLeaveMailKeepDays;
    return e;
}

} // namespace kavrin::configui
