// The proxy layer through real proxies on loopback: dante for SOCKS4 and
// SOCKS5 (connect and bind, with and without user/password, the user
// checked against an account that exists only inside the test's private
// namespace), tinyproxy for HTTP CONNECT (with and without Basic
// credentials), and TLS running above the proxy layer.
#include "net/proxy/CAsyncProxySocketLayer.h"
#include "net/tls/CAsyncSslSocketLayer.h"
#include "platform/pump/WinsockErrors.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/ProxyTestSocket.h"
#include "tests/support/Dante.h"
#include "tests/support/OpenSslServer.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TcpClient.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAccount.h"
#include "tests/support/Tinyproxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

using namespace kavrin;
using kavrin::test::Dante;
using kavrin::test::ProxyTestSocket;
using kavrin::test::PumpUntil;
using kavrin::test::ScriptedLineServer;

namespace {

// The destination: greets, waits for "ping", answers "pong".
ScriptedLineServer::Script Destination()
{
    return ScriptedLineServer::Script().Send("hello\r\n").ExpectLine("ping").Send("pong\r\n");
}

struct Credentials {
    std::string user;
    std::string password;
};

void Configure(ProxyTestSocket& socket, int type, unsigned proxyPort, const std::optional<Credentials>& credentials)
{
    if (credentials)
        socket.proxy.ConfigureProxy(type, "127.0.0.1", proxyPort, credentials->user, credentials->password);
    else
        socket.proxy.ConfigureProxy(type, "127.0.0.1", proxyPort);
}

// Through the proxy to the destination and back.
void ExpectConversation(int type, unsigned proxyPort, const std::optional<Credentials>& credentials = std::nullopt)
{
    ScriptedLineServer destination(Destination());
    ProxyTestSocket socket;
    Configure(socket, type, proxyPort, credentials);
    ASSERT_TRUE(socket.Create());
    (void)socket.Connect("127.0.0.1", destination.Port());
    ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
    ASSERT_EQ(socket.Outcome(), "connect 0") << ::testing::PrintToString(socket.Codes());
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; })) << socket.received;
    ASSERT_TRUE(socket.SendText("ping\r\n"));
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "hello\r\npong\r\n"; })) << socket.received;
    EXPECT_TRUE(destination.Failures().empty());
    std::string address;
    unsigned port = 0;
    ASSERT_TRUE(socket.GetPeerName(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, destination.Port());
}

// Connects and expects the proxy to refuse: the codes and the error.
void ExpectRefusal(int type, unsigned proxyPort, unsigned destinationPort, const std::optional<Credentials>& credentials,
                   std::vector<int> codes, const std::string& textPrefix = "")
{
    ProxyTestSocket socket;
    Configure(socket, type, proxyPort, credentials);
    ASSERT_TRUE(socket.Create());
    (void)socket.Connect("127.0.0.1", destinationPort);
    ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
    EXPECT_EQ(socket.Outcome(), "connect " + std::to_string(WSAECONNABORTED));
    EXPECT_EQ(socket.Codes(), codes);
    if (!textPrefix.empty() && !socket.proxyNotes.empty()) {
        EXPECT_TRUE(socket.proxyNotes.front().text.starts_with(textPrefix)) << socket.proxyNotes.front().text;
    }
}

unsigned ClosedPort()
{
    ScriptedLineServer gone(ScriptedLineServer::Script{});
    return gone.Port();
}

} // namespace

TEST(ProxyThroughDante, Socks4And5WithoutUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "danted needs root";
    Dante dante;
    for (int type : {PROXY_SOCKS4, PROXY_SOCKS4A, PROXY_SOCKS5}) {
        SCOPED_TRACE(type);
        ExpectConversation(type, dante.Port());
    }
    // Nothing listens at the destination: the proxy says so.
    const unsigned closed = ClosedPort();
    ExpectRefusal(PROXY_SOCKS4, dante.Port(), closed, std::nullopt, {PROXY_EVENT_REQUEST_FAILED});
    ExpectRefusal(PROXY_SOCKS5, dante.Port(), closed, std::nullopt, {PROXY_EVENT_REQUEST_FAILED});
}

TEST(ProxyThroughDante, Socks5WithUserAndPassword)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    kavrin::test::PreparePrivateNetwork();
    kavrin::test::TempFolder folder;
    const auto account = kavrin::test::AddTestAccount("kavrinproxy", "Geheim 42!", folder / "home");
    Dante dante(Dante::Options{.requireUser = true});

    ExpectConversation(PROXY_SOCKS5, dante.Port(), Credentials{account.name, account.password});
    const unsigned port = dante.Port();
    ExpectRefusal(PROXY_SOCKS5, port, port, Credentials{account.name, "falsch"}, {PROXY_EVENT_AUTH_FAILED});
    // Offering no credentials leaves the proxy no method it accepts.
    ExpectRefusal(PROXY_SOCKS5, port, port, std::nullopt, {PROXY_EVENT_AUTH_TYPE_UNKNOWN});
    // SOCKS4 carries no password at all.
    ExpectRefusal(PROXY_SOCKS4, port, port, std::nullopt, {PROXY_EVENT_REQUEST_FAILED});
}

TEST(ProxyThroughDante, BindWaitsForOnePeer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "danted needs root";
    Dante dante;
    for (int type : {PROXY_SOCKS4, PROXY_SOCKS5}) {
        SCOPED_TRACE(type);
        ProxyTestSocket socket;
        socket.proxy.ConfigureProxy(type, "127.0.0.1", dante.Port());
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.proxy.SetListenAddress(inet_addr("127.0.0.1")));
        ASSERT_TRUE(socket.Listen(5));
        ASSERT_TRUE(PumpUntil([&] { return !socket.proxyNotes.empty() || socket.Failed(); }));
        ASSERT_EQ(socket.Codes(), std::vector<int>{PROXY_EVENT_LISTEN_ADDRESS}) << dante.Log();
        const std::string where = socket.proxyNotes.front().listenAddress;
        const std::size_t colon = where.find(':');
        ASSERT_NE(colon, std::string::npos);

        // The peer comes to where the proxy listens, says its line, reads ours.
        std::string peerGot;
        unsigned peerPort = 0;
        std::thread peer([&] {
            const auto port = static_cast<unsigned>(std::stoi(where.substr(colon + 1)));
            const UniqueFd fd = kavrin::test::ConnectTcp(port, where.substr(0, colon));
            if (fd) {
                sockaddr_in self{};
                socklen_t length = sizeof self;
                ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&self), &length);
                peerPort = ntohs(self.sin_port);
                (void)!::write(fd.Get(), "hello\r\n", 7);
                char buffer[64];
                timeval limit{10, 0};
                ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
                if (n > 0)
                    peerGot.assign(buffer, static_cast<std::size_t>(n));
            }
        });
        const bool accepted = PumpUntil([&] { return socket.Finished(); });
        if (accepted && socket.Outcome() == "accept 0") {
            CAsyncSocketEx unused;
            std::string address;
            unsigned port = 0;
            ASSERT_TRUE(socket.Accept(unused));
            EXPECT_TRUE(socket.GetPeerName(address, port));
            EXPECT_EQ(address, "127.0.0.1");
            EXPECT_TRUE(PumpUntil([&] { return socket.received == "hello\r\n"; }));
            EXPECT_TRUE(socket.SendText("ping\r\n"));
        }
        peer.join();
        ASSERT_EQ(socket.Outcome(), "accept 0") << dante.Log();
        EXPECT_EQ(peerGot, "ping\r\n");
        std::string address;
        unsigned port = 0;
        ASSERT_TRUE(socket.GetPeerName(address, port));
        EXPECT_EQ(port, peerPort);
    }
}

TEST(ProxyThroughTinyproxy, HttpConnectWithAndWithoutCredentials)
{
    {
        kavrin::test::Tinyproxy proxy;
        ExpectConversation(PROXY_HTTP_CONNECT, proxy.Port());
        // Nothing listens at the destination: the proxy answers with an error status.
        ExpectRefusal(PROXY_HTTP_CONNECT, proxy.Port(), ClosedPort(), std::nullopt, {PROXY_EVENT_REQUEST_FAILED},
                      "HTTP/1.");
    }
    kavrin::test::Tinyproxy proxy(kavrin::test::Tinyproxy::Options{.user = "kavrin", .password = "geheim"});
    ExpectConversation(PROXY_HTTP_CONNECT, proxy.Port(), Credentials{"kavrin", "geheim"});
    const unsigned port = proxy.Port();
    ExpectRefusal(PROXY_HTTP_CONNECT, port, port, Credentials{"kavrin", "falsch"}, {PROXY_EVENT_REQUEST_FAILED},
                  "HTTP/1.0 401");
    ExpectRefusal(PROXY_HTTP_CONNECT, port, port, std::nullopt, {PROXY_EVENT_REQUEST_FAILED}, "HTTP/1.0 407");
}

TEST(ProxyThroughDante, TlsRunsAboveTheProxyLayer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "danted needs root";
    Dante dante;
    kavrin::test::OpenSslServer server;
    CAsyncSslSocketLayer tls;
    ProxyTestSocket socket(&tls);
    socket.proxy.ConfigureProxy(PROXY_SOCKS5, "127.0.0.1", dante.Port());
    ASSERT_TRUE(socket.Create());
    ASSERT_EQ(tls.StartSslSession(true), 0);
    (void)socket.Connect(kavrin::test::OpenSslServer::kHost, server.Port());
    ASSERT_TRUE(PumpUntil([&] { return socket.Finished(); }));
    ASSERT_EQ(socket.Outcome(), "connect 0");
    // The client speaks first (see OpenSslServer), then the server answers.
    ASSERT_TRUE(PumpUntil([&] { return socket.SendText("ping\r\n"); }));
    ASSERT_TRUE(kavrin::test::PumpUntilReceived(server, "ping\r\n"));
    server.Send("greeting\r\n");
    ASSERT_TRUE(PumpUntil([&] { return socket.received == "greeting\r\n"; })) << socket.received;
    EXPECT_TRUE(socket.Saw("connect 0"));
}
