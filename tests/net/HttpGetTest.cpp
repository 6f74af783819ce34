// HTTP GET directly (port 80, so inside a private network namespace) and
// through a proxy (a scripted one that shows the exact bytes, and a real
// tinyproxy), answers without end, and the connectivity probe.
#include "net/http/HttpGet.h"
#include "platform/pump/Clock.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/Tinyproxy.h"
#include "tests/support/ResourceText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using Script = ScriptedLineServer::Script;

ScriptedLineServer::Options OnPort(unsigned port)
{
    ScriptedLineServer::Options o;
    o.port = port;
    o.drainAfterScript = false;
    return o;
}

// A web server that reads the request through its blank line and answers.
Script Answer(const std::string& response)
{
    return Script().ReadUntil("\r\n\r\n").Send(response).Close();
}

constexpr const char* kRequest = "GET http://web.test/updates/chkavlist.xml";
constexpr const char* kSent = "GET http://web.test/updates/chkavlist.xml HTTP/1.0\r\nHost: web.test\r\n\r\n";
// Directly, the request line names the path alone.
constexpr const char* kSentDirect = "GET /updates/chkavlist.xml HTTP/1.0\r\nHost: web.test\r\n\r\n";

TEST(HttpGet, DirectFetchesOfPort80)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork("nameserver 127.0.0.1\n", "127.0.0.1 localhost\n127.0.0.1 web.test\n");
    struct Case {
        const char* what;
        std::string response;
        std::string body;
    } cases[] = {
        {"document", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<list>\r\n</list>\r\nno end", "<list>\r\n</list>\r\nno end"},
        {"error page", "HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n<html>gone</html>\r\n", "<HTTPFAILED>"},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", "<HTTPFAILED>"},
        {"headers, no body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"cut in the headers", "HTTP/1.0 200 OK\r\nServer: x\r\n", ""},
        {"NUL in the body", std::string("HTTP/1.0 200 OK\r\n\r\na\0b\r\n", 24), "a b\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedLineServer web(Answer(c.response), OnPort(80));
        EXPECT_EQ(HttpGet("web.test", kRequest, "Default", false, "", 0), c.body) << c.what;
        web.WaitForConversations(1);
        EXPECT_EQ(web.Received(), kSentDirect) << c.what;
    }

    ScriptedLineServer web(Answer("HTTP/1.0 200 OK\r\n\r\nok"), OnPort(80));
    EXPECT_EQ(HttpGet("web.test", kRequest, "Automatic", false, "", 0), "ok");
    EXPECT_EQ(HttpGet("web.test", kRequest, "192.0.2.1", false, "", 0), "<HTTPFAILED>")
        << "a local address that is not the machine's";
}

TEST(HttpGet, FailsWhenRefusedOrSilent)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork("nameserver 127.0.0.1\n", "127.0.0.1 localhost\n127.0.0.1 web.test\n");
    const auto start = NowMs();
    EXPECT_EQ(HttpGet("web.test", kRequest, "Default", false, "", 0), "<HTTPFAILED>");
    EXPECT_LT(NowMs() - start, 1000) << "a refusal is noticed at once";

    SimulatedClock clock;
    clock.SetRealBlockingMs(1);
    ScopedClock use(clock);
    ScriptedLineServer silent(Script().ReadUntil("\r\n\r\n").Stall(60000), OnPort(80));
    const auto simStart = clock.NowMs();
    EXPECT_EQ(HttpGet("web.test", kRequest, "Default", false, "", 0), "<HTTPFAILED>");
    EXPECT_GE(clock.NowMs() - simStart, 60000);
    EXPECT_LT(clock.NowMs() - simStart, 62000);
}

// A server that never ends its answer costs bounded memory and time: what
// came within the limits is returned, cut, for the caller to refuse.
TEST(HttpGet, AnAnswerWithoutEndIsCutAtItsLimits)
{
    const auto fetch = [](const ScriptedLineServer& server, const HttpGetLimits& limits = {}) {
        return HttpGet("web.test", kRequest, "Default", true, "127.0.0.1", static_cast<int>(server.Port()), limits);
    };
    const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
    HttpGetLimits small;
    small.maxBytes = 1u << 20;
    ScriptedLineServer endless(Script().ReadUntil("\r\n\r\n").Send(ok).SendEndlessly(std::string(1000, 'A') + "\r\n"),
                               OnPort(0));
    const std::string body = fetch(endless, small);
    EXPECT_EQ(body.size(), small.maxBytes);
    EXPECT_TRUE(body.starts_with(std::string(1000, 'A') + "\r\n"));

    HttpGetLimits brief;
    brief.maxMs = 1500;
    struct Case {
        const char* what;
        std::string before;
        std::string trickle;
        std::string bodyStart;
    } cases[] = {
        {"headers without end", "HTTP/1.0 200 OK\r\n", "X-Wait: 1\r\n", ""},
        {"body without end", ok, "A\r\n", "A\r\nA\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedLineServer trickle(Script().ReadUntil("\r\n\r\n").Send(c.before).SendEvery(c.trickle, 20), OnPort(0));
        const auto start = NowMs();
        const std::string text = fetch(trickle, brief);
        EXPECT_GE(NowMs() - start, brief.maxMs) << c.what;
        EXPECT_LT(NowMs() - start, brief.maxMs + 3000) << c.what;
        EXPECT_TRUE(text.starts_with(c.bodyStart)) << c.what << ": " << text.substr(0, 40);
        if (c.bodyStart.empty()) {
            EXPECT_EQ(text, "") << c.what;
        }
    }
}

TEST(HttpGet, ThroughAProxySendsTheSameRequestToIt)
{
    ScriptedLineServer proxy(Answer("HTTP/1.0 200 OK\r\nVia: proxy\r\n\r\nbody\r\n"), OnPort(0));
    EXPECT_EQ(HttpGet("web.test", kRequest, "Default", true, "127.0.0.1", static_cast<int>(proxy.Port())),
              "body\r\n");
    proxy.WaitForConversations(1);
    EXPECT_EQ(proxy.Received(), kSent);
}

TEST(HttpFetch, TellsWhyAFetchFailedAndStreamsTheBody)
{
    const auto fetch = [](const ScriptedLineServer& server, std::string& body, const HttpGetLimits& limits = {}) {
        body.clear();
        return HttpFetch("web.test", kRequest, "Default", true, "127.0.0.1", static_cast<int>(server.Port()),
                         [&](std::string_view piece) {
                             body += piece;
                             return true;
                         },
                         limits);
    };
    std::string body;
    struct Case {
        const char* what;
        std::string response;
        bool ok;
        std::string failure;
        std::string body;
    } cases[] = {
        {"document", "HTTP/1.0 200 OK\r\n\r\nline 1\r\nline 2", true, "", "line 1\r\nline 2"},
        {"not found", "HTTP/1.0 404 Not Found\r\n\r\n<html>gone</html>\r\n", false, Text(TextId::HttpStatusNotOk, "404 Not Found"), ""},
        {"server error", "HTTP/1.1 500 Internal\x01" "Error\r\n\r\n", false, Text(TextId::HttpStatusNotOk, "500 Internal?Error"), ""},
        {"no HTTP at all", "SSH-2.0-OpenSSH\r\n", false, Text(TextId::HttpStatusNotOk, "SSH-2.0-OpenSSH"), ""},
        {"cut in the headers", "HTTP/1.0 200 OK\r\nServer: x\r\n", false, Text(TextId::DownloadEndedInHeaders), ""},
    };
    for (const Case& c : cases) {
        ScriptedLineServer server(Answer(c.response), OnPort(0));
        const HttpFetchResult result = fetch(server, body);
        EXPECT_TRUE(result.answered) << c.what;
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.failure, c.failure) << c.what;
        EXPECT_EQ(body, c.body) << c.what;
    }

    // A body larger than the limit: the sink never gets more than the limit.
    HttpGetLimits small;
    small.maxBytes = 100000;
    ScriptedLineServer endless(
        Script().ReadUntil("\r\n\r\n").Send("HTTP/1.0 200 OK\r\n\r\n").SendEndlessly(std::string(1000, 'A') + "\r\n"),
        OnPort(0));
    const HttpFetchResult cut = fetch(endless, body, small);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.failure, Text(TextId::DownloadTooLarge, 100000));
    EXPECT_EQ(body.size(), small.maxBytes);

    // A sink that refuses stops the fetch.
    ScriptedLineServer refused(Answer("HTTP/1.0 200 OK\r\n\r\nbad\r\n"), OnPort(0));
    const HttpFetchResult refusal = HttpFetch("web.test", kRequest, "Default", true, "127.0.0.1",
                                              static_cast<int>(refused.Port()),
                                              [](std::string_view) { return false; });
    EXPECT_FALSE(refusal.ok);
    EXPECT_EQ(refusal.failure, Text(TextId::DownloadRefused));

    EXPECT_EQ(OriginFormRequest("GET http://avupdate.test:8080/updates/AV/x.sig"), "GET /updates/AV/x.sig");
    EXPECT_EQ(OriginFormRequest("GET http://avupdate.test"), "GET /");
    EXPECT_EQ(OriginFormRequest("GET /already/origin"), "GET /already/origin");
}

TEST(HttpGet, ThroughTinyproxy)
{
    ScriptedLineServer web(Script()
                               .ExpectLine("GET /signatures/daily.b64 HTTP/1.0")
                               .ReadUntil("\r\n\r\n")
                               .Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nQUJD\r\nREVG\r\n")
                               .Close(),
                           OnPort(0));
    Tinyproxy proxy;
    const std::string url = "GET http://127.0.0.1:" + std::to_string(web.Port()) + "/signatures/daily.b64";
    EXPECT_EQ(HttpGet("127.0.0.1", url, "Default", true, "127.0.0.1", static_cast<int>(proxy.Port())),
              "QUJD\r\nREVG\r\n")
        << proxy.Log();
    web.WaitForConversations(1);
    EXPECT_THAT(web.Failures(), ElementsAre());
}

TEST(ProbeConnection, ConnectsToTheProxySendsQuitAndLogsOnlyTrace)
{
    ScriptedLineServer proxy(Script().ReadLine(), OnPort(0));
    RecordingLog quiet;
    ProbeConnection(&quiet, "Default", true, "127.0.0.1", static_cast<int>(proxy.Port()));
    proxy.WaitForConversations(1);
    EXPECT_EQ(proxy.Received(), "QUIT\r\n");
    EXPECT_TRUE(quiet.lines.empty());

    ScriptedLineServer again(Script().ReadLine(), OnPort(0));
    RecordingLog traced(true);
    ProbeConnection(&traced, "Automatic", true, "127.0.0.1", static_cast<int>(again.Port()));
    EXPECT_THAT(traced.lines, ElementsAre(">QUIT\r"));
}

TEST(ProbeConnection, WithoutANetworkReturnsSilently)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork(); // no name server answers, nothing listens
    RecordingLog log(true);
    const auto start = NowMs();
    ProbeConnection(&log, "Default", false, "", 0);
    ProbeConnection(&log, "192.0.2.1", true, "127.0.0.1", 8080);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_LT(NowMs() - start, 5000);
}

} // namespace
} // namespace kavrin::test
