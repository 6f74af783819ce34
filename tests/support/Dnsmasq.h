// Dnsmasq: a private dnsmasq answering only the records a test gives it (A,
// MX, CNAME, TXT), with no upstream server, no hosts file and no system
// configuration. It listens on 127.0.0.1 port 53 by default, so it belongs in
// a private network namespace (see PrivateNetwork.h); started with Start()
// after the records were added, stopped with the object. Start() throws
// std::runtime_error with dnsmasq's output when it does not come up.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <string>
#include <vector>

namespace kavrin::test {

class Dnsmasq {
public:
    Dnsmasq& A(const std::string& name, const std::string& address);
    Dnsmasq& Mx(const std::string& domain, const std::string& exchanger, int preference);
    Dnsmasq& Cname(const std::string& alias, const std::string& target);
    Dnsmasq& Txt(const std::string& name, const std::string& text);
    // Every name of the zone without a record of its own is NXDOMAIN.
    Dnsmasq& Local(const std::string& zone);
    // Every name of the zone has this address.
    Dnsmasq& AddressForAll(const std::string& zone, const std::string& address);
    // Questions about the zone go on to this server (address, port 53).
    Dnsmasq& Forward(const std::string& zone, const std::string& server);

    void Start(const std::string& address = "127.0.0.1", unsigned port = 53);
    void Stop() { m_process.Stop(); }

    // A resolv.conf text naming this server.
    [[nodiscard]] std::string ResolvConf() const { return "nameserver " + m_address + "\n"; }
    [[nodiscard]] std::string Log() const;
    // How often a question for an A record of `name` was logged.
    [[nodiscard]] int QueriesFor(const std::string& name) const;
    // How many A questions were logged for names ending in `suffix`.
    [[nodiscard]] int QueriesEndingIn(const std::string& suffix) const;

private:
    TempFolder m_folder;
    std::vector<std::string> m_options;
    std::string m_address = "127.0.0.1";
    BackgroundProcess m_process;
};

} // namespace kavrin::test
