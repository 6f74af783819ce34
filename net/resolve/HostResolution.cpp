/*
 * Turns a host name into dotted IPv4 text by trying sources in a fixed order: a name that is
 * already numeric, the system resolver, a direct DNS query, and last the list of remembered
 * addresses. Both live sources add their answer to that list, while the last step only reads it.
 * No function here takes a lock, so a list shared between threads needs the caller's own.
 */
#include "net/resolve/HostResolution.h"

#include "core/FormatText.h"
#include "net/resolve/DnsQuery.h"
#include "platform/pump/SocketCalls.h"

#include <arpa/inet.h>
#include <cstring>
#include <exception>
#include <netinet/in.h>

std::string FormatDnsAddress(std::uint32_t address)
{
    unsigned char b[4];
    std::memcpy(b, &address, 4);
    return FormatText("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

std::string ResolveHostByDns(const std::string& name)
{
    try {
        std::vector<kavrin::DnsRecord> records;
        if (!kavrin::QueryDns(name, kavrin::kDnsTypeA, records))
            return "";
        for (const kavrin::DnsRecord& r : records)
            if (r.type == kavrin::kDnsTypeA && r.owner == name)
                return FormatDnsAddress(r.address);
    } catch (const std::exception&) {
        // Resolution never fails: an error here is one more resolver without
        // an answer, and the caller goes on to the cache.
    }
    return "";
}

std::string LookupCachedIp(const IpCache& cache, const std::string& host)
{
    for (const IP_Pair& entry : cache)
        if (entry.m_strHost == host)
            return entry.m_strIp;
    return host;
}

void AddCachedIp(IpCache& cache, const std::string& host, const std::string& ip)
{
    for (const IP_Pair& entry : cache)
        if (entry.m_strHost == host)
            return;
    cache.push_back(IP_Pair{host, ip});
}

std::string ResolveHost(IpCache& cache, const std::string& name)
{
    in_addr numeric{};
    if (kavrin::sockcall::ParseDottedAddress(name.c_str(), numeric))
        return name;

    in_addr found{};
    if (kavrin::sockcall::ResolveHostIPv4(name.c_str(), found) && found.s_addr != INADDR_NONE) {
        const std::string address = kavrin::sockcall::DottedText(found);
        AddCachedIp(cache, name, address);
        return address;
    }
    const std::string address = ResolveHostByDns(name);
    if (!address.empty()) {
        AddCachedIp(cache, name, address);
        return address;
    }
    return LookupCachedIp(cache, name);
}
