// DnsBlacklists: the DNS blacklist zones of one spam pass and the lookups in
// them. A lookup only asks whether a name has an address; the address
// itself is never read.
//
// At construction every configured zone is tried, in configuration order,
// with the reversed private address 192.168.1.1: a zone that gives an
// address for it would list every mail, and one that does not answer at all
// cannot be tested; either is left out of the pass with text 229. Every
// lookup is bounded in time (DnsNameLookup), and a zone that lets one run out
// is not asked again in this pass, so a dead zone costs one wait per pass,
// however many mails there are. The object keeps copies of the zone names
// and lives for one pass; the usability test is made again in the next.
#pragma once

#include "mail/MailLog.h"
#include "net/resolve/DnsQuery.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class Spamserver_Properties;

namespace kavrin::spam {

enum class LookupAnswer {
    Address, // the name has an address
    Nothing, // no such name, no address, or the lookup failed
    NoReply, // no server answered within the wait
};

// How the pass resolves a name (tests put a table in its place).
class NameLookup {
public:
    virtual ~NameLookup() = default;
    virtual LookupAnswer Lookup(const std::string& name) = 0;
};

// The wait of one lookup for each name server and attempt, and the attempts.
inline constexpr std::chrono::seconds kLookupWait{2};
inline constexpr int kLookupAttempts = 2;

// A queries of our own against the servers of resolv.conf (the file that
// KAVRIN_RESOLV_CONF names, if set), read once per object; each lookup
// waits at most kLookupWait per server, kLookupAttempts times.
class DnsNameLookup : public NameLookup {
public:
    DnsNameLookup();
    LookupAnswer Lookup(const std::string& name) override;

private:
    DnsResolver m_resolver;
    std::vector<DnsRecord> m_records;
};

// The reversed private address every zone is tried with, with its dot.
inline constexpr const char* kUsabilityProbe = "1.1.168.192.";

class DnsBlacklists {
public:
    // Tries every zone and logs those left out.
    DnsBlacklists(const std::vector<std::shared_ptr<Spamserver_Properties>>& zones, NameLookup& lookup,
                  const MailLog& log);

    // The first usable zone, in configuration order, that gives an address
    // for reversedAddress + "." + zone; empty when none does.
    [[nodiscard]] std::string ListingZone(const std::string& reversedAddress);

    // The zones still asked, in order.
    [[nodiscard]] std::vector<std::string> UsableZones() const;

private:
    struct Zone {
        std::string name;
        bool answering = true;
    };

    NameLookup& m_lookup;
    MailLog m_log;
    std::vector<Zone> m_zones;
};

} // namespace kavrin::spam
