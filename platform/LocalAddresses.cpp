/*
 * Walks the interface list once, sorts each usable IPv4 address into an outside or a loopback
 * group, and joins the two at the end.
 */
#include "platform/LocalAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>

namespace kavrin {

std::vector<std::string> LocalIPv4Addresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);

    std::vector<std::string> outside;
    std::vector<std::string> loopback;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP))
            continue;
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            continue;
        auto& target = (ifa->ifa_flags & IFF_LOOPBACK) ? loopback : outside;
        // Duplicates are looked for within the address's own group.
        if (std::find(target.begin(), target.end(), text) == target.end())
            target.emplace_back(text);
    }
    outside.insert(outside.end(), loopback.begin(), loopback.end());
    return outside;
}

} // namespace kavrin
