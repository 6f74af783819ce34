// DnsQuery: one DNS question (A or MX) asked with the system's stub resolver
// library against the name servers of /etc/resolv.conf, or of the file that
// KAVRIN_RESOLV_CONF names. It blocks the calling thread for as long as the
// servers take, and gives back the answer section's records in answer order;
// a failed query gives no records. No search list is applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin {

struct DnsRecord {
    std::string owner;          // the record's owner name, as the answer spells it
    int type = 0;               // 1 A, 5 CNAME, 15 MX, ...
    std::uint32_t address = 0;  // A: the four address bytes in network order, as stored
    std::string exchange;       // MX: the exchanger host name
    int preference = 0;         // MX: the preference
};

inline constexpr int kDnsTypeA = 1;
inline constexpr int kDnsTypeMX = 15;

// The answer records for (name, type); false when the query failed.
[[nodiscard]] bool QueryDns(const std::string& name, int type, std::vector<DnsRecord>& records);

// The IPv4 name servers the queries use, in file order.
[[nodiscard]] std::vector<std::string> ConfiguredNameServers();

// The resolver configuration file in use.
[[nodiscard]] std::string ResolverConfigPath();

} // namespace kavrin
