// The logon sequences: see FtpLogonSequences.h. One row per logon type; the
// numbers name the step that follows a class-2 / class-3 reply.
#include "net/ftp/FtpLogonSequences.h"

#include <array>
#include <vector>

namespace kavrin::ftp {

namespace {

using enum LogonCommand;
// With these two names a table row reads as a path: 0 and -1 can never be mistaken for a step,
// because steps count from 1.
constexpr int ok = kLoggedOn;
constexpr int fail = kLogonFails;

const std::array<std::vector<LogonStep>, kLogonTypes>& Sequences()
{
    // Built once, on the first call, and kept until the program ends, so the spans LogonSequence
    // hands out stay valid. The outer index is the logon type. In type 1, a class-3 reply to the
    // first step leads to step 2 (FirewallPass), while a class-2 reply skips the password and goes
    // to step 3 (Site).
    static const std::array<std::vector<LogonStep>, kLogonTypes> sequences = {{
        {{User, ok, 2}, {Pass, ok, 3}, {Acct, ok, fail}},
        {{FirewallUser, 3, 2}, {FirewallPass, 3, fail}, {Site, fail, 4}, {User, ok, 5}, {Pass, ok, 6}, {Acct, ok, fail}},
        {{FirewallUser, 3, 2}, {FirewallPass, 3, fail}, {UserAtHost, ok, 4}, {Pass, ok, 5}, {Acct, ok, fail}},
        {{Open, 2, 2}, {User, ok, 3}, {Pass, ok, 4}, {Acct, ok, fail}},
        {{FirewallUser, 3, 2}, {FirewallPass, 3, fail}, {User, ok, 4}, {Pass, ok, 5}, {Acct, ok, fail}},
        {{UserAtHost, ok, 2}, {Pass, ok, 3}, {Acct, ok, fail}},
        {{FirewallUserAtHost, 3, 2}, {FirewallPass, 3, fail}, {User, ok, 4}, {Pass, ok, 5}, {Acct, ok, fail}},
        {{UserAtHostFirewallUser, fail, 2}, {Pass, ok, 3}, {Acct, ok, fail}},
        {{UserAtFirewallUserAtHost, ok, 2}, {PassAtFirewallPass, ok, 3}, {Acct, ok, fail}},
    }};
    return sequences;
}

} // namespace

std::span<const LogonStep> LogonSequence(int type)
{
    // The check comes before the cast below, which would turn a negative type into a huge index.
    // The empty span tells Logon that the type does not exist.
    if (type < 0 || type >= kLogonTypes)
        return {};
    return Sequences()[static_cast<std::size_t>(type)];
}

std::string LogonCommandText(LogonCommand command, const LogonNames& n)
{
    switch (command) {
    case User: return "USER " + n.user;
    case Pass: return "PASS " + n.password;
    case Acct: return "ACCT " + n.account;
    case FirewallUser: return "USER " + n.firewallUser;
    case FirewallPass: return "PASS " + n.firewallPassword;
    case Site: return "SITE " + n.host;
    case UserAtHost: return "USER " + n.user + "@" + n.host;
    case Open: return "OPEN " + n.host;
    case FirewallUserAtHost: return "USER " + n.firewallUser + "@" + n.host;
    case UserAtHostFirewallUser: return "USER " + n.user + "@" + n.host + " " + n.firewallUser;
    case UserAtFirewallUserAtHost: return "USER " + n.user + "@" + n.firewallUser + "@" + n.host;
    case PassAtFirewallPass: return "PASS " + n.password + "@" + n.firewallPassword;
    }
    // Reached only by a value that is none of the enumerators; each case above returns.
    return {};
}

} // namespace kavrin::ftp
