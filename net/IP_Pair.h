// IP_Pair: one entry of the host-name cache, a host name exactly as a caller
// gave it and the dotted IPv4 address first learned for it. IpCache is the
// cache itself, in insertion order: entries are added, never changed or
// removed while the service runs, and no two carry the same host name
// (compared exactly, case-sensitive). The mail processing object owns the
// cache; name resolution reads and extends it; ipcache.tmp stores it.
#pragma once

#include <string>
#include <vector>

struct IP_Pair {
    std::string m_strHost;
    std::string m_strIp;
};

using IpCache = std::vector<IP_Pair>;
