// The mail-exchanger lookup against a dnsmasq with MX records and SMTP
// listeners on port 25 of several loopback addresses, inside a private
// network namespace.
#include "net/mx/MailExchanger.h"
#include "net/resolve/DnsQuery.h"
#include "platform/pump/Clock.h"
#include "tests/support/Dnsmasq.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/UnansweredPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace kavrin::test {
namespace {

TEST(MailExchanger, ProbingOrderIsByPreferenceThenAnswerOrder)
{
    const std::vector<MxEntry> answer = {{"A", 20}, {"B", 10}, {"C", 10}, {"D", 0}};
    std::vector<std::string> order;
    for (const MxEntry& e : OrderByPreference(answer))
        order.push_back(e.host);
    EXPECT_THAT(order, ::testing::ElementsAre("D", "B", "C", "A"));
}

enum class Peer { Accepts, Refuses, Silent };

TEST(MailExchanger, ProbesInOrderAndTakesTheFirstThatAccepts)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    Dnsmasq dns;
    // Answer order A, B, C; probing order B, C, A.
    dns.Mx("mx.test", "a.mx.test", 20).Mx("mx.test", "b.mx.test", 10).Mx("mx.test", "c.mx.test", 10);
    dns.A("a.mx.test", "127.0.0.2").A("b.mx.test", "127.0.0.3").A("c.mx.test", "127.0.0.4");
    dns.A("nomx.test", "127.0.0.5");
    PreparePrivateNetwork(dns.ResolvConf());
    dns.Start();

    // The two exchangers of preference 10 are probed in the order of the
    // answer (whichever dnsmasq gives), both before the one of preference 20.
    std::vector<DnsRecord> answer;
    ASSERT_TRUE(QueryDns("mx.test", kDnsTypeMX, answer));
    std::vector<std::string> equalPair;
    for (const DnsRecord& r : answer)
        if (r.preference == 10)
            equalPair.push_back(r.exchange.substr(0, 1));
    ASSERT_EQ(answer.size(), 3u);
    ASSERT_EQ(equalPair.size(), 2u);
    const std::string first = equalPair[0], second = equalPair[1];

    SimulatedClock clock; // the 5-second probes of silent exchangers pass at once
    clock.SetRealBlockingMs(2);
    ScopedClock use(clock);

    struct Case {
        std::map<std::string, Peer> peers; // by exchanger letter; others refuse
        std::string expected;
        std::vector<std::string> probed;   // listeners a connection reached
    } cases[] = {
        {{{"a", Peer::Accepts}, {"b", Peer::Accepts}, {"c", Peer::Accepts}}, first + ".mx.test", {first}},
        {{{"a", Peer::Accepts}}, "a.mx.test", {"a"}},
        {{}, "a.mx.test", {}},
        {{{first, Peer::Silent}, {second, Peer::Accepts}, {"a", Peer::Accepts}}, second + ".mx.test", {second}},
        {{{first, Peer::Silent}, {second, Peer::Silent}, {"a", Peer::Accepts}}, "a.mx.test", {"a"}},
        {{{"a", Peer::Silent}}, "", {}},
    };
    const std::map<std::string, std::string> addresses = {{"a", "127.0.0.2"}, {"b", "127.0.0.3"}, {"c", "127.0.0.4"}};
    for (const Case& c : cases) {
        std::map<std::string, std::unique_ptr<ScriptedLineServer>> listeners;
        std::vector<std::unique_ptr<UnansweredPort>> silent;
        for (const auto& [name, peer] : c.peers) {
            ScriptedLineServer::Options o;
            o.port = 25;
            o.address = addresses.at(name);
            o.drainAfterScript = false;
            if (peer == Peer::Accepts)
                listeners[name] = std::make_unique<ScriptedLineServer>(
                    ScriptedLineServer::Script().Send("220 ready\r\n"), o);
            else
                silent.push_back(std::make_unique<UnansweredPort>(addresses.at(name), 25));
        }
        const std::string found = FindMailExchanger("mx.test", "Default", nullptr);
        EXPECT_EQ(found, c.expected) << "case " << c.expected;
        // A probe's connection is made once the lookup returns, but the
        // listener's thread may take a while to accept it: wait for those
        // that should have been reached, then a little for any other.
        const auto reached = [&] {
            for (const auto& name : c.probed)
                if (listeners.count(name) && listeners[name]->Accepted() == 0)
                    return false;
            return true;
        };
        for (int i = 0; i < 1000 && !reached(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> probed;
        for (auto& [name, server] : listeners)
            if (server->Accepted() > 0)
                probed.push_back(name);
        EXPECT_EQ(probed, c.probed) << "case " << c.expected;
    }

    EXPECT_EQ(FindMailExchanger("nomx.test", "Default", nullptr), "");
    EXPECT_EQ(FindMailExchanger("unknown.test", "Default", nullptr), "");
}

} // namespace
} // namespace kavrin::test
