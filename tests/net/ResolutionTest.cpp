// Host-name resolution and the IP cache. Everything that asks a resolver runs
// in a private network namespace with its own hosts file and a dnsmasq that
// knows only the test's records.
#include "net/resolve/DnsQuery.h"
#include "net/resolve/HostResolution.h"
#include "tests/support/Dnsmasq.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

auto Entry(const std::string& host, const std::string& ip)
{
    return ::testing::AllOf(Field(&IP_Pair::m_strHost, host), Field(&IP_Pair::m_strIp, ip));
}

TEST(IpCache, KeepsTheFirstAddressPerExactName)
{
    IpCache cache;
    AddCachedIp(cache, "mail.example", "192.0.2.1");
    AddCachedIp(cache, "mail.example", "192.0.2.99");
    AddCachedIp(cache, "Mail.Example", "192.0.2.2");
    EXPECT_THAT(cache, ElementsAre(Entry("mail.example", "192.0.2.1"), Entry("Mail.Example", "192.0.2.2")));
    EXPECT_EQ(LookupCachedIp(cache, "mail.example"), "192.0.2.1");
    EXPECT_EQ(LookupCachedIp(cache, "MAIL.EXAMPLE"), "MAIL.EXAMPLE");
}

TEST(IpCache, NumericAddressComesBackWithoutLookupOrCaching)
{
    IpCache cache;
    for (const char* numeric : {"192.0.2.7", "10.1.2.3", "127.1"}) {
        EXPECT_EQ(ResolveHost(cache, numeric), numeric);
    }
    EXPECT_TRUE(cache.empty());
}

TEST(IpCache, FormatDnsAddressTakesTheBytesInNetworkOrder)
{
    const unsigned char bytes[][4] = {{10, 1, 2, 3}, {192, 0, 2, 1}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    const char* texts[] = {"10.1.2.3", "192.0.2.1", "255.255.255.255", "0.0.0.0"};
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value;
        std::memcpy(&value, bytes[i], 4);
        EXPECT_EQ(FormatDnsAddress(value), texts[i]);
    }
}

TEST(DnsServers, ComeFromTheResolverFileNamedByTheEnvironment)
{
    TempFolder dir;
    std::ofstream(dir / "resolv.conf") << "# test\nsearch example\nnameserver 192.0.2.1\n"
                                       << "nameserver ::1\nnameserver\t192.0.2.2\noptions ndots:1\n";
    ::setenv("KAVRIN_RESOLV_CONF", (dir / "resolv.conf").c_str(), 1);
    EXPECT_THAT(ConfiguredNameServers(), ElementsAre("192.0.2.1", "192.0.2.2"));
    ::unsetenv("KAVRIN_RESOLV_CONF");
}

TEST(Resolution, SystemResolverThenDnsThenCache)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    Dnsmasq dns;
    dns.A("dns-only.test", "10.0.0.5")
        .A("both.test", "10.0.0.9")
        .Cname("alias.test", "canonical.test")
        .A("canonical.test", "10.0.0.7");
    PreparePrivateNetwork(dns.ResolvConf(), "127.0.0.1 localhost\n10.0.0.1 hosts-only.test\n10.0.0.2 both.test\n");
    dns.Start();

    IpCache cache;
    // The system resolver answers first (hosts file before DNS).
    EXPECT_EQ(ResolveHost(cache, "hosts-only.test"), "10.0.0.1");
    EXPECT_EQ(ResolveHost(cache, "both.test"), "10.0.0.2");
    // Our own A query: only the exact owner counts, an alias gives nothing.
    EXPECT_EQ(ResolveHostByDns("dns-only.test"), "10.0.0.5");
    EXPECT_EQ(ResolveHostByDns("alias.test"), "");
    EXPECT_EQ(ResolveHostByDns("unknown.test"), "");
    EXPECT_THAT(cache, ElementsAre(Entry("hosts-only.test", "10.0.0.1"), Entry("both.test", "10.0.0.2")));

    // A newer address wins over the cache, which keeps the first one.
    std::ofstream("/etc/hosts") << "127.0.0.1 localhost\n10.0.0.3 hosts-only.test\n";
    EXPECT_EQ(ResolveHost(cache, "hosts-only.test"), "10.0.0.3");
    EXPECT_EQ(LookupCachedIp(cache, "hosts-only.test"), "10.0.0.1");

    // With every resolver silent, the cache answers; an unknown name comes back unchanged.
    std::ofstream("/etc/hosts") << "127.0.0.1 localhost\n";
    dns.Stop();
    EXPECT_EQ(ResolveHost(cache, "hosts-only.test"), "10.0.0.1");
    EXPECT_EQ(ResolveHost(cache, "Hosts-Only.test"), "Hosts-Only.test");
    EXPECT_EQ(ResolveHost(cache, "nowhere.test"), "nowhere.test");
    EXPECT_EQ(cache.size(), 2u);
}

TEST(Resolution, DnsFallbackFillsTheCache)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    Dnsmasq dns;
    dns.A("dns-only.test", "10.0.0.5");
    // The system resolver is pointed at a server that does not exist; our own
    // query asks the server of the file KAVRIN_RESOLV_CONF names.
    PreparePrivateNetwork("nameserver 127.0.0.9\noptions timeout:1 attempts:1\n");
    dns.Start();
    TempFolder dir;
    std::ofstream(dir / "resolv.conf") << dns.ResolvConf();
    ::setenv("KAVRIN_RESOLV_CONF", (dir / "resolv.conf").c_str(), 1);
    IpCache cache;
    EXPECT_EQ(ResolveHost(cache, "dns-only.test"), "10.0.0.5");
    EXPECT_THAT(cache, ElementsAre(Entry("dns-only.test", "10.0.0.5")));
    ::unsetenv("KAVRIN_RESOLV_CONF");
}

TEST(Resolution, ResolverTellsAnAnswerANoAndASilentServerApart)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    SilentNameServer silent("127.0.0.2");
    Dnsmasq dns;
    dns.A("listed.test", "127.0.0.5").Local("local.test").Forward("dead.test", "127.0.0.2");
    PreparePrivateNetwork("nameserver 127.0.0.9\n");
    dns.Start();
    TempFolder dir;
    std::ofstream(dir / "resolv.conf") << dns.ResolvConf();
    ::setenv("KAVRIN_RESOLV_CONF", (dir / "resolv.conf").c_str(), 1);

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    DnsResolver resolver(DnsResolver::Wait{std::chrono::seconds(1), 2});
    std::vector<DnsRecord> records;
    EXPECT_EQ(resolver.Query("listed.test", kDnsTypeA, records), DnsOutcome::Answered);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(FormatDnsAddress(records[0].address), "127.0.0.5");
    EXPECT_EQ(resolver.Query("missing.local.test", kDnsTypeA, records), DnsOutcome::NoAnswer);
    EXPECT_TRUE(records.empty());
    // dnsmasq refuses a name it has no server for.
    EXPECT_EQ(resolver.Query("elsewhere.test", kDnsTypeA, records), DnsOutcome::NoAnswer);
    // A no is told from a silence by coming before the first wait is over,
    // so NoAnswer above already says that it came at once.

    const auto start = Clock::now();
    EXPECT_EQ(resolver.Query("name.dead.test", kDnsTypeA, records), DnsOutcome::TimedOut);
    EXPECT_GE(seconds(start), 1.0);
    // The resolver library's own default is five seconds a try: ours is one.
    EXPECT_LT(seconds(start), 5.0) << "one second per attempt";
    ::unsetenv("KAVRIN_RESOLV_CONF");
}

} // namespace
} // namespace kavrin::test
