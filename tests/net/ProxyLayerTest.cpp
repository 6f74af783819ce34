// The proxy layer against scripted proxies on loopback: the exact bytes of
// each handshake, the tunnel's first bytes arriving intact behind the last
// reply, the owner codes and the connect errors of refusals, malformed
// replies and hang-ups, BIND through SOCKS4 and SOCKS5, names left to the
// proxy (in a private network, so no look-up leaves the machine), and
// settings the protocols cannot carry refused before anything is sent.
#include "net/proxy/CAsyncProxySocketLayer.h"
#include "platform/pump/WinsockErrors.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/ProxyTestSocket.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScriptedLineServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

using namespace kavrin;
using kavrin::test::Bytes;
using kavrin::test::ProxyTestSocket;
using kavrin::test::PumpUntil;
using kavrin::test::ScriptedLineServer;

namespace {

// One request the scripted proxy reads (a byte count or up to a text) and
// its answer; `hangUp` closes the connection after the answer.
struct Exchange {
    std::size_t readBytes = 0;
    std::string readUntil;
    std::string reply;
    bool hangUp = false;
};

// The proxy's script: the exchanges, the tunnel's first line right behind
// the last reply (in the same write), then the client's "ping" line.
ScriptedLineServer::Script ProxyScript(const std::vector<Exchange>& exchanges, bool tunnel = true)
{
    ScriptedLineServer::Script script;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        Exchange exchange = exchanges[i];
        if (tunnel && i + 1 == exchanges.size())
            exchange.reply += "hello\r\n";
        script.Then([exchange](ScriptedLineServer::Session& session) {
            const auto request = exchange.readUntil.empty() ? session.ReadBytes(exchange.readBytes)
                                                            : session.ReadUntil(exchange.readUntil);
            if (!request) {
                session.Fail("the request did not come whole");
                return false;
            }
            if (!exchange.reply.empty() && !session.Send(exchange.reply))
                return false;
            if (exchange.hangUp)
                session.Close();
            return !exchange.hangUp;
        });
    }
    if (tunnel)
        script.ExpectLine("ping");
    return script;
}

struct ProxySetup {
    int type = PROXY_NONE;
    bool credentials = false;
    std::string user = "kavrin";
    std::string password = "geheim";
};

void Configure(ProxyTestSocket& socket, const ProxySetup& setup, unsigned proxyPort)
{
    if (setup.credentials)
        socket.proxy.ConfigureProxy(setup.type, "127.0.0.1", proxyPort, setup.user, setup.password);
    else
        socket.proxy.ConfigureProxy(setup.type, "127.0.0.1", proxyPort);
}

// The destination behind the scripted proxies: never contacted.
constexpr const char* kDestination = "192.0.2.7";
constexpr unsigned kDestinationPort = 4242; // 0x10 0x92
const std::string kDestinationBytes = Bytes({192, 0, 2, 7});
const std::string kPortBytes = Bytes({0x10, 0x92});

const std::string kSocks5Ipv4Reply = Bytes({5, 0, 0, 1, 192, 0, 2, 7, 0x10, 0x92});

// Connects through the scripted proxy and checks the whole way: the
// request bytes, the owner's first event, the tunnel in both directions.
void ExpectTunnel(const ProxySetup& setup, const std::vector<Exchange>& exchanges, const std::string& requestBytes,
                  const char* host = kDestination)
{
    ScriptedLineServer proxyServer(ProxyScript(exchanges));
    ProxyTestSocket socket;
    Configure(socket, setup, proxyServer.Port());
    ASSERT_TRUE(socket.Create());
    const bool started = socket.Connect(host, kDestinationPort);
    ASSERT_TRUE(started || CAsyncSocketEx::GetLastError() == WSAEWOULDBLOCK) << CAsyncSocketEx::GetLastError();

    // While the handshake runs the owner can neither read nor write.
    char byte;
    EXPECT_EQ(socket.Send("x", 1), -1);
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(socket.Receive(&byte, 1), -1);

    ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
    ASSERT_FALSE(socket.events.empty());
    EXPECT_EQ(socket.events.front(), "connect 0") << "the owner saw the handshake";
    EXPECT_TRUE(socket.proxyNotes.empty());
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; })) << socket.received;
    EXPECT_TRUE(socket.Saw("send 0"));
    ASSERT_TRUE(socket.SendText("ping\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return proxyServer.Received().ends_with("ping\r\n"); }));
    EXPECT_EQ(proxyServer.ReceivedOn(0), requestBytes + "ping\r\n");
    EXPECT_TRUE(proxyServer.Failures().empty()) << proxyServer.Failures().front();
}

} // namespace

TEST(ProxyLayer, HandshakesOpenTheTunnel)
{
    const std::string socks5Request = Bytes({5, 1, 0, 1}) + kDestinationBytes + kPortBytes;
    struct Case {
        const char* name;
        ProxySetup setup;
        std::vector<Exchange> exchanges;
        std::string request;
    } cases[] = {
        {"SOCKS4", {PROXY_SOCKS4}, {{9, "", Bytes({0, 90, 0, 0, 0, 0, 0, 0})}},
         Bytes({4, 1}) + kPortBytes + kDestinationBytes + Bytes({0})},
        {"SOCKS5 without credentials", {PROXY_SOCKS5}, {{3, "", Bytes({5, 0})}, {10, "", kSocks5Ipv4Reply}},
         Bytes({5, 1, 0}) + socks5Request},
        {"SOCKS5 with credentials",
         {PROXY_SOCKS5, true},
         {{4, "", Bytes({5, 2})}, {15, "", Bytes({1, 0})}, {10, "", kSocks5Ipv4Reply}},
         Bytes({5, 2, 2, 0}) + Bytes({1, 6}) + "kavrin" + Bytes({6}) + "geheim" + socks5Request},
        {"SOCKS5 credentials offered, none asked", {PROXY_SOCKS5, true}, {{4, "", Bytes({5, 0})}, {10, "", kSocks5Ipv4Reply}},
         Bytes({5, 2, 2, 0}) + socks5Request},
        // The reply carries an IPv6 address: 22 bytes, and the tunnel's
        // first byte is the 23rd.
        {"SOCKS5 reply with an IPv6 address",
         {PROXY_SOCKS5},
         {{3, "", Bytes({5, 0})}, {10, "", Bytes({5, 0, 0, 4}) + std::string(16, '\x01') + kPortBytes}},
         Bytes({5, 1, 0}) + socks5Request},
        {"SOCKS5 reply with a 12-character name",
         {PROXY_SOCKS5},
         {{3, "", Bytes({5, 0})}, {10, "", Bytes({5, 0, 0, 3, 12}) + "proxy.invali" + kPortBytes}},
         Bytes({5, 1, 0}) + socks5Request},
        {"HTTP", {PROXY_HTTP_CONNECT}, {{0, "\r\n\r\n", "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n"}},
         "CONNECT 192.0.2.7:4242 HTTP/1.1\r\nHost: 192.0.2.7:4242\r\n\r\n"},
        {"HTTP with credentials", {PROXY_HTTP_CONNECT, true}, {{0, "\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"}},
         "CONNECT 192.0.2.7:4242 HTTP/1.1\r\nHost: 192.0.2.7:4242\r\n"
         "Authorization: Basic a2F2cmluOmdlaGVpbQ==\r\nProxy-Authorization: Basic a2F2cmluOmdlaGVpbQ==\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTunnel(c.setup, c.exchanges, c.request);
    }
}

TEST(ProxyLayer, RefusalsAndBrokenRepliesFailTheConnect)
{
    const std::string aborted = "connect " + std::to_string(WSAECONNABORTED);
    struct Case {
        const char* name;
        ProxySetup setup;
        std::vector<Exchange> exchanges;
        std::vector<int> codes;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"SOCKS4 request rejected", {PROXY_SOCKS4}, {{9, "", Bytes({0, 91, 0, 0, 0, 0, 0, 0})}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"SOCKS4 reply of the wrong version", {PROXY_SOCKS4}, {{9, "", Bytes({4, 90, 0, 0, 0, 0, 0, 0})}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"SOCKS5 wants credentials, none set", {PROXY_SOCKS5}, {{3, "", Bytes({5, 2})}},
         {PROXY_EVENT_AUTH_REQUIRED}, "", aborted},
        {"SOCKS5 accepts no offered method", {PROXY_SOCKS5, true}, {{4, "", Bytes({5, 0xFF})}},
         {PROXY_EVENT_AUTH_TYPE_UNKNOWN}, "", aborted},
        {"SOCKS5 rejects the credentials", {PROXY_SOCKS5, true}, {{4, "", Bytes({5, 2})}, {15, "", Bytes({1, 1})}},
         {PROXY_EVENT_AUTH_FAILED}, "", aborted},
        {"SOCKS5 greeting answered by another version", {PROXY_SOCKS5}, {{3, "", Bytes({4, 0})}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"SOCKS5 connect refused", {PROXY_SOCKS5}, {{3, "", Bytes({5, 0})}, {10, "", Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"SOCKS5 reply of an unknown address type",
         {PROXY_SOCKS5},
         {{3, "", Bytes({5, 0})}, {10, "", Bytes({5, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"SOCKS5 proxy hangs up inside its reply", {PROXY_SOCKS5}, {{3, "", Bytes({5, 0})}, {10, "", Bytes({5, 0, 0}), true}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"HTTP 403", {PROXY_HTTP_CONNECT}, {{0, "\r\n\r\n", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}},
         {PROXY_EVENT_REQUEST_FAILED}, "HTTP/1.1 403 Forbidden", aborted},
        // Decided by the fourth byte: the proxy never sends more.
        {"HTTP answered by something else", {PROXY_HTTP_CONNECT}, {{0, "\r\n\r\n", "HTTX"}},
         {PROXY_EVENT_REQUEST_FAILED}, CAsyncProxySocketLayer::kNoValidHttpReply, aborted},
        {"HTTP proxy hangs up without a response", {PROXY_HTTP_CONNECT}, {{0, "\r\n\r\n", "", true}},
         {PROXY_EVENT_REQUEST_FAILED}, "", aborted},
        {"HTTP response head without end", {PROXY_HTTP_CONNECT},
         {{0, "\r\n\r\n", "HTTP/1.1 200 OK\r\n" + std::string(20000, 'x')}},
         {PROXY_EVENT_REQUEST_FAILED}, CAsyncProxySocketLayer::kNoValidHttpReply, aborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer proxyServer(ProxyScript(c.exchanges, false));
        ProxyTestSocket socket;
        Configure(socket, c.setup, proxyServer.Port());
        ASSERT_TRUE(socket.Create());
        (void)socket.Connect(kDestination, kDestinationPort);
        ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
        EXPECT_EQ(socket.Outcome(), c.outcome);
        EXPECT_EQ(socket.events.front(), c.outcome) << "the owner saw the handshake";
        EXPECT_EQ(socket.Codes(), c.codes);
        if (!socket.proxyNotes.empty()) {
            EXPECT_EQ(socket.proxyNotes.front().text, c.text);
        }
        // The broken connection carries nothing more.
        EXPECT_EQ(socket.Send("x", 1), -1);
    }
}

TEST(ProxyLayer, UnreachableProxyReportsNoConnection)
{
    unsigned port;
    {
        ScriptedLineServer gone(ScriptedLineServer::Script{});
        port = gone.Port();
    }
    ProxyTestSocket socket;
    socket.proxy.ConfigureProxy(PROXY_SOCKS5, "127.0.0.1", port);
    ASSERT_TRUE(socket.Create());
    if (!socket.Connect(kDestination, kDestinationPort) && CAsyncSocketEx::GetLastError() != WSAEWOULDBLOCK) {
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAECONNREFUSED);
    } else {
        ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
        EXPECT_EQ(socket.Outcome(), "connect " + std::to_string(WSAECONNREFUSED));
    }
    EXPECT_EQ(socket.Codes(), std::vector<int>{PROXY_EVENT_NO_CONNECTION});

    // A proxy that was never configured (or forgotten by Close) has no host.
    ProxyTestSocket unset;
    unset.proxy.ConfigureProxy(PROXY_SOCKS5);
    ASSERT_TRUE(unset.Create());
    EXPECT_FALSE(unset.Connect(kDestination, kDestinationPort));
    EXPECT_EQ(unset.Codes(), std::vector<int>{PROXY_EVENT_NO_CONNECTION});
}

TEST(ProxyLayer, SettingsTheProtocolCannotCarryAreRefusedBeforeAnythingIsSent)
{
    ScriptedLineServer proxyServer(ScriptedLineServer::Script{});
    const std::string tooLong(256, 'u');
    struct Case {
        const char* name;
        ProxySetup setup;
        std::string host;
        int error;
    } cases[] = {
        {"SOCKS5 user name of 256 bytes", {PROXY_SOCKS5, true, tooLong, "p"}, kDestination, WSAEINVAL},
        {"SOCKS5 password of 256 bytes", {PROXY_SOCKS5, true, "u", tooLong}, kDestination, WSAEINVAL},
        {"host name of 256 bytes", {PROXY_SOCKS5}, std::string(252, 'h') + ".net", WSAEINVAL},
        {"host name with a line end", {PROXY_HTTP_CONNECT}, "mx.example\r\nX-Injected: 1", WSAEINVAL},
        {"unknown proxy type", {7}, kDestination, WSAEINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyTestSocket socket;
        Configure(socket, c.setup, proxyServer.Port());
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect(c.host.c_str(), kDestinationPort));
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), c.error);
        EXPECT_EQ(socket.Codes(), std::vector<int>{PROXY_EVENT_REQUEST_FAILED});
        EXPECT_FALSE(socket.proxyNotes.front().text.empty());
    }
    // An HTTP proxy cannot listen.
    ProxyTestSocket listener;
    listener.proxy.ConfigureProxy(PROXY_HTTP_CONNECT, "127.0.0.1", proxyServer.Port());
    ASSERT_TRUE(listener.Create());
    EXPECT_FALSE(listener.Listen(5));
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEOPNOTSUPP);

    (void)PumpUntil([] { return false; }, 200);
    EXPECT_EQ(proxyServer.Accepted(), 0);
}

TEST(ProxyLayer, BindListensThroughTheProxyAndKeepsTheExpectedPeer)
{
    // The proxy reports where it listens, then the peer that came.
    struct Case {
        const char* name;
        int type;
        std::vector<Exchange> exchanges;
        std::string request;
        std::string listenAddress;
    } cases[] = {
        {"SOCKS4",
         PROXY_SOCKS4,
         {{9, "", Bytes({0, 90, 0x13, 0x88, 192, 0, 2, 8})}, {0, "", Bytes({0, 90, 0x13, 0x89, 192, 0, 2, 9})}},
         Bytes({4, 2, 0, 0, 192, 0, 2, 7, 0}),
         "192.0.2.8:5000"},
        // Address 0 in the first reply stands for the proxy's own address.
        {"SOCKS5",
         PROXY_SOCKS5,
         {{3, "", Bytes({5, 0})},
          {10, "", Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0x13, 0x88})},
          {0, "", Bytes({5, 0, 0, 1, 192, 0, 2, 9, 0x13, 0x89})}},
         Bytes({5, 1, 0}) + Bytes({5, 2, 0, 1, 192, 0, 2, 7, 0, 0}),
         "127.0.0.1:5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLineServer proxyServer(ProxyScript(c.exchanges));
        ProxyTestSocket socket;
        socket.proxy.ConfigureProxy(c.type, "127.0.0.1", proxyServer.Port());
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.proxy.SetListenAddress(inet_addr("192.0.2.7")));
        ASSERT_TRUE(socket.Listen(5)); // the backlog is not the expected peer
        EXPECT_FALSE(socket.proxy.SetListenAddress(inet_addr("192.0.2.99")));

        ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
        EXPECT_EQ(socket.events.front(), "accept 0");
        ASSERT_EQ(socket.Codes(), std::vector<int>{PROXY_EVENT_LISTEN_ADDRESS});
        EXPECT_EQ(socket.proxyNotes.front().listenAddress, c.listenAddress);

        // No new socket: the proxy connection carries the peer's data.
        CAsyncSocketEx unused;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ASSERT_TRUE(socket.Accept(unused, reinterpret_cast<sockaddr*>(&peer), &length));
        EXPECT_EQ(sockcall::DottedText(peer.sin_addr), "192.0.2.9");
        EXPECT_EQ(ntohs(peer.sin_port), 5001);
        EXPECT_EQ(unused.GetSocketHandle(), CAsyncSocketEx::kInvalidSocket);

        ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; }));
        ASSERT_TRUE(socket.SendText("ping\r\n"));
        ASSERT_TRUE(PumpUntil([&] { return proxyServer.Received().ends_with("ping\r\n"); }));
        EXPECT_EQ(proxyServer.ReceivedOn(0), c.request + "ping\r\n");
    }
}

TEST(ProxyLayer, PeerNameIsTheDestinationBehindTheProxy)
{
    ScriptedLineServer proxyServer(ProxyScript({{9, "", Bytes({0, 90, 0, 0, 0, 0, 0, 0})}}));
    ProxyTestSocket socket;
    socket.proxy.ConfigureProxy(PROXY_SOCKS4, "127.0.0.1", proxyServer.Port());
    std::string address;
    unsigned port = 0;
    EXPECT_FALSE(socket.GetPeerName(address, port));
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAENOTSOCK);
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.GetPeerName(address, port));
    EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAENOTCONN);
    (void)socket.Connect(kDestination, kDestinationPort);
    ASSERT_TRUE(PumpUntil([&] { return socket.Saw("connect 0"); }));
    ASSERT_TRUE(socket.GetPeerName(address, port));
    EXPECT_EQ(address, kDestination);
    EXPECT_EQ(port, kDestinationPort);
    ASSERT_TRUE(socket.SendText("ping\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return proxyServer.Received().ends_with("ping\r\n"); }));
}

TEST(ProxyLayer, WithoutAProxyTypeTheLayerIsTransparent)
{
    ScriptedLineServer server(ScriptedLineServer::Script().Send("hello\r\n").ExpectLine("ping"));
    ProxyTestSocket socket;
    ASSERT_TRUE(socket.Create());
    (void)socket.Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; }));
    EXPECT_EQ(socket.events.front(), "connect 0");
    ASSERT_TRUE(socket.SendText("ping\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return server.Received() == "ping\r\n"; }));
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(socket.GetPeerName(address, port));
    EXPECT_EQ(port, server.Port());
    EXPECT_TRUE(socket.proxyNotes.empty());
}

TEST(ProxyLayer, NamesGoToTheProxyWhenTheyDoNotResolveHere)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    kavrin::test::PreparePrivateNetwork("nameserver 127.0.0.1\n",
                                        "127.0.0.1\tlocalhost\n192.0.2.7\tknown.kavrin.test\n");
    const std::string unknown = "unknown.kavrin.test";
    const std::string socks5Reply = Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});

    // SOCKS4 cannot carry a name: it fails at once, nothing is sent.
    {
        ScriptedLineServer proxyServer(ScriptedLineServer::Script{});
        ProxyTestSocket socket;
        socket.proxy.ConfigureProxy(PROXY_SOCKS4, "127.0.0.1", proxyServer.Port());
        ASSERT_TRUE(socket.Create());
        EXPECT_FALSE(socket.Connect(unknown.c_str(), kDestinationPort));
        EXPECT_EQ(CAsyncSocketEx::GetLastError(), WSAEINVAL);
        EXPECT_EQ(socket.Codes(), std::vector<int>{PROXY_EVENT_CANNOT_RESOLVE});
        (void)PumpUntil([] { return false; }, 200);
        EXPECT_EQ(proxyServer.Accepted(), 0);
    }
    struct Case {
        const char* name;
        int type;
        std::string host;
        std::vector<Exchange> exchanges;
        std::string request;
    } cases[] = {
        {"SOCKS4A", PROXY_SOCKS4A, unknown, {{8 + 1 + unknown.size() + 1, "", Bytes({0, 90, 0, 0, 0, 0, 0, 0})}},
         Bytes({4, 1}) + kPortBytes + Bytes({0, 0, 0, 1, 0}) + unknown + Bytes({0})},
        {"SOCKS5", PROXY_SOCKS5, unknown, {{3, "", Bytes({5, 0})}, {7 + unknown.size(), "", socks5Reply}},
         Bytes({5, 1, 0}) + Bytes({5, 1, 0, 3, static_cast<int>(unknown.size())}) + unknown + kPortBytes},
        {"HTTP", PROXY_HTTP_CONNECT, unknown, {{0, "\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"}},
         "CONNECT unknown.kavrin.test:4242 HTTP/1.1\r\nHost: unknown.kavrin.test:4242\r\n\r\n"},
        // A name that resolves here goes as its address to a SOCKS5 proxy,
        // but an HTTP proxy is still asked for the name.
        {"SOCKS5, resolved here", PROXY_SOCKS5, "known.kavrin.test", {{3, "", Bytes({5, 0})}, {10, "", socks5Reply}},
         Bytes({5, 1, 0}) + Bytes({5, 1, 0, 1}) + kDestinationBytes + kPortBytes},
        {"HTTP, resolved here", PROXY_HTTP_CONNECT, "known.kavrin.test", {{0, "\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"}},
         "CONNECT known.kavrin.test:4242 HTTP/1.1\r\nHost: known.kavrin.test:4242\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTunnel({c.type}, c.exchanges, c.request, c.host.c_str());
    }
}
