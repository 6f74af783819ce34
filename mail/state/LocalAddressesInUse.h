// LocalAddressesInUse: the local addresses that the mail connections bind
// to while a local-address setting leaves the choice to the service
// ("Automatic"): one for the mailbox sessions (External_source_IP), one for
// the SMTP connections to Exchange and to senders' mail exchangers
// (Internal_source_IP), and the choice list they are switched within.
//
// A configuration load seeds all three (Kavrin_Configuration's
// ExternalAddressInUse, InternalAddressInUse and LocalAddresses). When a
// connection finds its address unusable and another one works, the new one
// is kept here, beside the configuration that the steps only read, and is
// used until the configuration is loaded again (Reset).
//
// Also here: the bind rule of the mail connections, and the walk that looks
// for another working address.
#pragma once

#include <optional>
#include <string>
#include <vector>

class Kavrin_Configuration;

namespace kavrin {

class MailLog;

class LocalAddressesInUse {
public:
    // What is in use: the address a switch found since the last load, else
    // the configuration's.
    [[nodiscard]] const std::string& External(const Kavrin_Configuration& config) const;
    [[nodiscard]] const std::string& Internal(const Kavrin_Configuration& config) const;
    [[nodiscard]] const std::vector<std::string>& Choices(const Kavrin_Configuration& config) const;

    void UseExternal(std::string address) { m_external = std::move(address); }
    void UseInternal(std::string address) { m_internal = std::move(address); }
    // The choice list made anew from the host's addresses; an in-use address
    // that is still empty takes the first of them (as a load does).
    void RebuildChoices(const Kavrin_Configuration& config, const std::vector<std::string>& hostAddresses);

    // Forgets every switch: the configuration was loaded again.
    void Reset();

private:
    std::optional<std::string> m_external;
    std::optional<std::string> m_internal;
    std::optional<std::vector<std::string>> m_choices;
};

// The bind rule (net/BindRule.h) of the mailbox sessions
// (External_source_IP) and of the SMTP connections (Internal_source_IP),
// "Automatic" taking the address in use; "" for any address.
[[nodiscard]] std::string MailboxBindAddress(const Kavrin_Configuration& config, const LocalAddressesInUse& inUse);
[[nodiscard]] std::string SmtpBindAddress(const Kavrin_Configuration& config, const LocalAddressesInUse& inUse);

// Looks for another local address that reaches host:port: the choices in
// order, passing over `current` and the two choice words (which are no
// addresses). Each candidate is probed by a connection of its own (at most
// timeoutSeconds); one that does not work is logged with its reason. The
// first that works is returned, after text 233 naming `current` and it;
// "" when none works.
[[nodiscard]] std::string FindWorkingLocalAddress(const std::vector<std::string>& choices, const std::string& current,
                                                  const std::string& host, unsigned port, int timeoutSeconds,
                                                  const MailLog& log);

} // namespace kavrin
