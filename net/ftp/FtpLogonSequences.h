// The FTP client's nine logon sequences (type 0: the server directly; 1 to
// 8: through the firewall or proxy kinds), as data: each step sends one
// command and names what follows a class-2 and a class-3 reply. Steps only
// ever lead forward, so a sequence always ends.
#pragma once

#include <span>
#include <string>

namespace kavrin::ftp {

// What one step sends.
enum class LogonCommand {
    User,                  // "USER " user
    Pass,                  // "PASS " password
    Acct,                  // "ACCT " account
    FirewallUser,          // "USER " firewall user
    FirewallPass,          // "PASS " firewall password
    Site,                  // "SITE " host
    UserAtHost,            // "USER " user "@" host
    Open,                  // "OPEN " host
    FirewallUserAtHost,    // "USER " firewall user "@" host
    UserAtHostFirewallUser, // "USER " user "@" host " " firewall user
    UserAtFirewallUserAtHost, // "USER " user "@" firewall user "@" host
    PassAtFirewallPass,    // "PASS " password "@" firewall password
};

// What follows a reply: a step number (1-based), or one of these.
inline constexpr int kLoggedOn = 0;
inline constexpr int kLogonFails = -1;

struct LogonStep {
    LogonCommand command;
    int afterClass2;
    int afterClass3;
};

struct LogonNames {
    std::string user;
    std::string password;
    std::string account;
    std::string firewallUser;
    std::string firewallPassword;
    std::string host; // the server as commands name it: host, or host ":" port
};

inline constexpr int kLogonTypes = 9;

// The steps of a logon type 0 to 8.
[[nodiscard]] std::span<const LogonStep> LogonSequence(int type);

// The command line (without its line end) a step sends.
[[nodiscard]] std::string LogonCommandText(LogonCommand command, const LogonNames& names);

} // namespace kavrin::ftp
