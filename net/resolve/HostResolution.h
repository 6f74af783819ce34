// Host-name resolution with the IP cache: the system resolver first, then a
// DNS A query of our own, and when both fail the address remembered for the
// name. A successful answer is remembered only when the name has no entry
// yet, so the cache keeps the first address ever learned for a name. The
// resolution blocks the calling thread (no pumping) and never fails: at
// worst the name comes back unchanged, and connecting to it then fails in
// the socket. The cache is the caller's (the mail processing object's).
#pragma once

#include "net/IP_Pair.h"

#include <cstdint>
#include <string>

// The input itself for a numeric address; else a dotted address from a
// resolver or the cache; else the input unchanged.
std::string ResolveHost(IpCache& cache, const std::string& name);

// A dotted address from the first A record whose owner is exactly `name`,
// or "" (failed query, no such record, only an alias's records, any error).
std::string ResolveHostByDns(const std::string& name);

// The four bytes of an A record's address in memory (network) order, joined
// by "." as unsigned decimal numbers.
std::string FormatDnsAddress(std::uint32_t address);

// The address of the first entry whose host name is exactly `host`, else
// `host` itself.
std::string LookupCachedIp(const IpCache& cache, const std::string& host);

// Appends an entry unless one with exactly this host name exists (which is
// then left as it is, even when the address differs).
void AddCachedIp(IpCache& cache, const std::string& host, const std::string& ip);
