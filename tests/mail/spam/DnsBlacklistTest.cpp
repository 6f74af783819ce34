// The spam pass against real DNS: a private dnsmasq (in a private network
// namespace, as the resolver of resolv.conf) answers a blacklist zone that
// lists two addresses, a zone that answers every name and a zone that
// answers NXDOMAIN; its query log shows what was asked. A zone whose server
// never answers costs one bounded wait per pass.
#include "core/FormatResourceMessage.h"
#include "tests/mail/spam/SpamFixture.h"
#include "tests/support/Dnsmasq.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/SilentNameServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DnsBlacklistTest = SpamFixture;

TEST_F(DnsBlacklistTest, ListedAndUnlistedMailsAgainstDnsmasq)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    Dnsmasq dns;
    dns.Local("bl.test")
        .A("7.100.51.198.bl.test", "127.0.0.2")
        .A("8.100.51.198.bl.test", "127.0.0.2")
        .AddressForAll("all.test", "127.0.0.2")
        .Local("nx.test");
    PreparePrivateNetwork(dns.ResolvConf());
    dns.Start();

    SetZones({"all.test", "nx.test", "bl.test"});
    m_config.Whitelist.Sender = {"freund@example.org"};
    cMessage& listed = QueueFrom({"10.0.0.1", "203.0.113.1", "198.51.100.7"});
    cMessage& clean = QueueFrom({"203.0.113.2", "192.168.1.20"});
    std::vector<std::string> many;
    for (int i = 1; i <= 30; ++i)
        many.push_back("203.0.113." + std::to_string(100 + i));
    cMessage& crowded = QueueFrom(many);
    cMessage& friendly = Queue("Received: from x ([198.51.100.8])\nFrom: freund@example.org\nSubject: Hallo\n\nText\n");

    m_app.ConfigurationLoaded(); // the word lists as the service compiles them at a load
    m_app.RunSpamPass();
    dns.Stop();

    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DnsListUnusable, "all.test"))) << LogText();
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::DnsListUnusable, "bl.test")));
    EXPECT_THAT(SpamChecks(listed), ElementsAre("IP 198.51.100.7 blacklisted on bl.test"));
    EXPECT_TRUE(listed.m_bSpam);
    EXPECT_THAT(SpamChecks(clean), IsEmpty());
    EXPECT_FALSE(clean.m_bSpam);
    EXPECT_THAT(SpamChecks(crowded), IsEmpty());
    EXPECT_EQ(SpamChecks(friendly).size(), 1u);
    EXPECT_FALSE(friendly.m_bSpam);

    // all.test was asked once, for the usability test alone.
    EXPECT_EQ(dns.QueriesEndingIn(".all.test"), 1);
    EXPECT_EQ(dns.QueriesFor("1.1.168.192.all.test"), 1);
    // The listed mail: 10.0.0.1 and 203.0.113.1 in both zones, its listed
    // address in nx.test and then bl.test; the clean one: one address.
    EXPECT_EQ(dns.QueriesFor("1.0.0.10.nx.test"), 1);
    EXPECT_EQ(dns.QueriesFor("7.100.51.198.bl.test"), 1);
    EXPECT_EQ(dns.QueriesFor("2.113.0.203.bl.test"), 1);
    EXPECT_EQ(dns.QueriesEndingIn(".1.168.192.bl.test"), 1) << "only the usability test";
    // The crowded mail: its first 25 addresses in each zone, no more.
    EXPECT_EQ(dns.QueriesFor("125.113.0.203.nx.test"), 1);
    EXPECT_EQ(dns.QueriesFor("126.113.0.203.nx.test"), 0);
    EXPECT_EQ(dns.QueriesEndingIn(".nx.test"), 1 + 3 + 1 + 25);
    EXPECT_EQ(dns.QueriesEndingIn(".bl.test"), 1 + 3 + 1 + 25);
    // The whitelisted mail's listed address was never asked.
    EXPECT_EQ(dns.QueriesEndingIn("8.100.51.198.bl.test"), 0);
}

TEST_F(DnsBlacklistTest, ASilentZoneCostsOneBoundedWaitPerPass)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    SilentNameServer silent("127.0.0.2");
    Dnsmasq dns;
    dns.Local("bl.test").A("7.100.51.198.bl.test", "127.0.0.2").Forward("dead.test", "127.0.0.2");
    PreparePrivateNetwork(dns.ResolvConf());
    dns.Start();

    for (int i = 0; i < 5; ++i)
        QueueFrom({"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4", "203.0.113.5"});
    cMessage& listed = QueueFrom({"198.51.100.7"});
    SetZones({"dead.test", "bl.test"});
    const auto start = std::chrono::steady_clock::now();
    m_app.RunSpamPass();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dns.Stop();

    // One wait: only the usability test asked the silent zone, and no
    // mail's address was asked there.
    EXPECT_GE(seconds, spam::kLookupWait.count()) << "the usability test waited for the silent zone";
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DnsListUnusable, "dead.test"))) << LogText();
    EXPECT_EQ(dns.QueriesFor("1.1.168.192.dead.test"), spam::kLookupAttempts);
    EXPECT_EQ(dns.QueriesEndingIn(".dead.test"), spam::kLookupAttempts);
    EXPECT_THAT(SpamChecks(listed), ElementsAre("IP 198.51.100.7 blacklisted on bl.test"));
}

} // namespace
} // namespace kavrin::test
