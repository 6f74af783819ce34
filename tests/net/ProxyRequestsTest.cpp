// The proxy handshakes' bytes without a socket: exact requests, the limits
// of the counted SOCKS5 fields, the SOCKS5 reply lengths by address type,
// and the verdicts on an HTTP proxy's response as it grows.
#include "net/proxy/ProxyRequests.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

using namespace kavrin::proxy;

using kavrin::test::Bytes;

namespace {

const std::uint16_t kPort4242 = htons(4242); // 0x10 0x92
const std::uint32_t kAddress = inet_addr("192.0.2.7");

} // namespace

TEST(ProxyRequests, SocksRequestsByteForByte)
{
    EXPECT_EQ(Socks4Request(kCommandConnect, kPort4242, kAddress, ""), Bytes({4, 1, 0x10, 0x92, 192, 0, 2, 7, 0}));
    // A known address wins over a name; a bind names the expected peer.
    EXPECT_EQ(Socks4Request(kCommandBind, 0, kAddress, "ignored"), Bytes({4, 2, 0, 0, 192, 0, 2, 7, 0}));
    // SOCKS4A: 0.0.0.1, the empty user id, then the name with its terminator.
    EXPECT_EQ(Socks4Request(kCommandConnect, kPort4242, 0, "mx.example"),
              Bytes({4, 1, 0x10, 0x92, 0, 0, 0, 1, 0}) + "mx.example" + Bytes({0}));

    EXPECT_EQ(Socks5Greeting(false), Bytes({5, 1, 0}));
    EXPECT_EQ(Socks5Greeting(true), Bytes({5, 2, 2, 0}));
    EXPECT_EQ(Socks5Credentials("kavrin", "geheim"), Bytes({1, 6}) + "kavrin" + Bytes({6}) + "geheim");
    EXPECT_EQ(*Socks5Request(kCommandConnect, kPort4242, kAddress, ""), Bytes({5, 1, 0, 1, 192, 0, 2, 7, 0x10, 0x92}));
    EXPECT_EQ(*Socks5Request(kCommandConnect, kPort4242, 0, "mx.example"),
              Bytes({5, 1, 0, 3, 10}) + "mx.example" + Bytes({0x10, 0x92}));
}

TEST(ProxyRequests, CountedFieldsAreRefusedNotCut)
{
    const std::string longest(255, 'a');
    const std::string tooLong(256, 'a');
    ASSERT_TRUE(Socks5Credentials(longest, longest));
    EXPECT_EQ(Socks5Credentials(longest, "")->substr(0, 2), Bytes({1, 255}));
    EXPECT_FALSE(Socks5Credentials(tooLong, "x"));
    EXPECT_FALSE(Socks5Credentials("x", tooLong));

    ASSERT_TRUE(Socks5Request(kCommandConnect, kPort4242, 0, longest));
    EXPECT_EQ(Socks5Request(kCommandConnect, kPort4242, 0, longest)->size(), 4u + 1 + 255 + 2);
    EXPECT_FALSE(Socks5Request(kCommandConnect, kPort4242, 0, tooLong));

    EXPECT_TRUE(IsSendableHostName(longest));
    for (const std::string& bad : {tooLong, std::string(), std::string("mx.example\r\nX-Evil: 1"),
                                  std::string("mx example"), std::string("mx\x7f")})
        EXPECT_FALSE(IsSendableHostName(bad)) << bad;
}

TEST(ProxyRequests, Socks5ReplyLengthFollowsTheAddressType)
{
    struct Case {
        int type;
        int nameLength;
        std::optional<std::size_t> length;
    } cases[] = {{1, 0, 10}, {3, 12, 19}, {3, 0, 7}, {4, 0, 22}, {0, 0, std::nullopt}, {2, 0, std::nullopt},
                 {5, 0, std::nullopt}};
    for (const Case& c : cases) {
        const std::uint8_t head[5] = {5, 0, 0, static_cast<std::uint8_t>(c.type), static_cast<std::uint8_t>(c.nameLength)};
        EXPECT_EQ(Socks5ReplyLength(head), c.length) << "type " << c.type;
    }
}

TEST(ProxyRequests, HttpConnectRequestAndCredentials)
{
    EXPECT_EQ(HttpConnectRequest("mx.example", kAddress, 4242, std::nullopt),
              "CONNECT mx.example:4242 HTTP/1.1\r\nHost: mx.example:4242\r\n\r\n");
    EXPECT_EQ(HttpConnectRequest("", kAddress, 110, std::nullopt),
              "CONNECT 192.0.2.7:110 HTTP/1.1\r\nHost: 192.0.2.7:110\r\n\r\n");
    // "kavrin:geheim" in Base64, in both headers.
    EXPECT_EQ(HttpConnectRequest("mx.example", 0, 25, std::pair<std::string, std::string>("kavrin", "geheim")),
              "CONNECT mx.example:25 HTTP/1.1\r\nHost: mx.example:25\r\n"
              "Authorization: Basic a2F2cmluOmdlaGVpbQ==\r\n"
              "Proxy-Authorization: Basic a2F2cmluOmdlaGVpbQ==\r\n\r\n");
    // Long credentials stay on one header line each.
    const std::string request =
        HttpConnectRequest("mx.example", 0, 25, std::pair<std::string, std::string>(std::string(100, 'u'), "p"));
    const std::size_t start = request.find("Authorization: Basic ");
    const std::size_t end = request.find("\r\n", start);
    EXPECT_EQ(end - start, std::string("Authorization: Basic ").size() + (102 + 2) / 3 * 4);
}

TEST(ProxyRequests, HttpResponseVerdictsAsTheTextGrows)
{
    struct Case {
        const char* text;
        HttpReplyState state;
    } cases[] = {
        {"H", HttpReplyState::Incomplete},
        {"HTTX", HttpReplyState::NotHttp}, // the first differing byte decides
        {"SSH-2.0", HttpReplyState::NotHttp},
        {"HTTP/1.1 200 Connection established", HttpReplyState::Incomplete},
        {"HTTP/1.1 200 Connection established\r\n", HttpReplyState::Incomplete},
        {"HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n", HttpReplyState::Open},
        {"HTTP/1.0 200\r\n\r\n", HttpReplyState::Open},
        {"HTTP/1.1 403 Forbidden\r\n", HttpReplyState::Refused},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n", HttpReplyState::Refused},
        {"HTTP/1.1\r\n 200 x\r\n\r\n", HttpReplyState::Refused}, // the line ends before the space
        {"HTTP/1.1-200\r\n\r\n", HttpReplyState::Refused},       // no space at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeHttpReply(c.text), c.state) << c.text;
    EXPECT_EQ(HttpStatusLine("HTTP/1.1 403 Forbidden\r\nServer: x\r\n"), "HTTP/1.1 403 Forbidden");
}
