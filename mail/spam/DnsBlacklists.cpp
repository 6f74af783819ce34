// The usability test of the zones and the lookups of listed addresses.
#include "mail/spam/DnsBlacklists.h"

#include "core/FormatResourceMessage.h"
#include "core/config/ConfigRecords.h"

#include <exception>

namespace kavrin::spam {

DnsNameLookup::DnsNameLookup() : m_resolver(DnsResolver::Wait{kLookupWait, kLookupAttempts}) {}

LookupAnswer DnsNameLookup::Lookup(const std::string& name)
{
    try {
        switch (m_resolver.Query(name, kDnsTypeA, m_records)) {
        case DnsOutcome::Answered:
            for (const DnsRecord& record : m_records)
                if (record.type == kDnsTypeA)
                    return LookupAnswer::Address;
            return LookupAnswer::Nothing;
        case DnsOutcome::NoAnswer: return LookupAnswer::Nothing;
        case DnsOutcome::TimedOut: return LookupAnswer::NoReply;
        }
    } catch (const std::exception&) {
        // A lookup that fails counts as "not listed"; DNS never stops the pass.
    }
    return LookupAnswer::Nothing;
}

DnsBlacklists::DnsBlacklists(const std::vector<std::shared_ptr<Spamserver_Properties>>& zones, NameLookup& lookup,
                             const MailLog& log)
    : m_lookup(lookup), m_log(log)
{
    for (const auto& zone : zones) {
        if (!zone)
            continue;
        if (m_lookup.Lookup(kUsabilityProbe + zone->Name) == LookupAnswer::Nothing)
            m_zones.push_back(Zone{zone->Name});
        else
            m_log.WriteLog(FormatResourceMessage(TextId::DnsListUnusable, zone->Name));
    }
}

std::string DnsBlacklists::ListingZone(const std::string& reversedAddress)
{
    for (Zone& zone : m_zones) {
        if (!zone.answering)
            continue;
        switch (m_lookup.Lookup(reversedAddress + "." + zone.name)) {
        case LookupAnswer::Address: return zone.name;
        case LookupAnswer::Nothing: break;
        case LookupAnswer::NoReply:
            // A lookup that ran out of time: the zone is dropped for the rest of the pass.
            zone.answering = false;
            m_log.WriteLog(FormatResourceMessage(TextId::DnsListTooSlow, zone.name));
            break;
        }
    }
    return {};
}

std::vector<std::string> DnsBlacklists::UsableZones() const
{
    std::vector<std::string> names;
    for (const Zone& zone : m_zones)
        if (zone.answering)
            names.push_back(zone.name);
    return names;
}

} // namespace kavrin::spam
