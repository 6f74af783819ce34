#include "net/http/HttpGet.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/config/StoredPort.h"
#include "net/BindRule.h"
#include "net/ccSocket.h"
#include "platform/pump/Clock.h"

#include <algorithm>

namespace {

constexpr int kHttpTimeoutSeconds = 60;
constexpr unsigned kHttpPort = 80;
constexpr const char* kWhitespace = " \t\r\n\v\f";

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

// A peer's status line as a log may show it: printable ASCII, bounded.
std::string PrintableStatus(const std::string& status)
{
    std::string text = status.substr(0, 80);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    return text;
}

// The status code of "HTTP/1.x NNN reason"; 0 when there is none.
int StatusCode(const std::string& status)
{
    if (status.rfind("HTTP/", 0) != 0)
        return 0;
    const auto blank = status.find(' ');
    if (blank == std::string::npos || status.size() < blank + 4)
        return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (status[i] < '0' || status[i] > '9')
            return 0;
        code = code * 10 + (status[i] - '0');
    }
    return code;
}

} // namespace

std::string OriginFormRequest(const std::string& request)
{
    const auto scheme = request.find("://");
    if (request.rfind("GET ", 0) != 0 || scheme == std::string::npos || request.find(' ', 4) < scheme)
        return request;
    const auto path = request.find('/', scheme + 3);
    return "GET " + (path == std::string::npos ? std::string("/") : request.substr(path));
}

HttpFetchResult HttpFetch(const std::string& host, const std::string& request, const std::string& localAddress,
                          bool useProxy, const std::string& proxyHost, int proxyPort, const HttpBodySink& sink,
                          const HttpGetLimits& limits)
{
    HttpFetchResult result;
    // A stored proxy port no socket can take names itself, as every other
    // stored port does, instead of a connection to some other port.
    if (useProxy) {
        if (auto refusal = kavrin::StoredPortRefusal(proxyHost, proxyPort)) {
            result.failure = std::move(*refusal);
            return result;
        }
    }
    ccSocket socket;
    socket.m_pLog = nullptr;
    socket.m_nTimeout = kHttpTimeoutSeconds;
    std::string status;
    try {
        (void)socket.Create(0, SOCK_STREAM, kavrin::FD_ALL_EVENTS,
                            kavrin::BindArgument(kavrin::BindAddress(localAddress)));
        if (useProxy)
            (void)socket.OpenConnection(proxyHost, static_cast<unsigned>(proxyPort));
        else
            (void)socket.OpenConnection(host, kHttpPort);
        const std::string line = useProxy ? request : OriginFormRequest(request);
        if (socket.TransmitLine(line + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n") < 0) {
            // A send error shows at the status line's read.
        }
        status = Trimmed(socket.ReceiveLine());
    } catch (const ccException& e) {
        // No connection, no request or no status line: nothing was fetched.
        socket.Close();
        result.failure = e.GetReason();
        return result;
    }
    result.answered = true;
    if (StatusCode(status) != 200) {
        socket.Close();
        result.statusNotOk = true;
        result.failure = FormatResourceMessage(
            TextId::HttpStatusNotOk,
            PrintableStatus(status.find(' ') == std::string::npos ? status : Trimmed(status.substr(status.find(' ')))));
        return result;
    }

    std::size_t bytes = 0;
    const std::int64_t deadline = kavrin::NowMs() + limits.maxMs;
    const auto withinLimits = [&] {
        if (bytes > limits.maxBytes)
            result.failure = FormatResourceMessage(TextId::DownloadTooLarge, limits.maxBytes);
        else if (kavrin::NowMs() >= deadline)
            result.failure = FormatResourceMessage(TextId::DownloadIncompleteAfter, limits.maxMs / 1000);
        return result.failure.empty();
    };
    const auto take = [&](std::string_view piece) {
        if (piece.empty())
            return true;
        // Never more than the limit reaches the sink.
        const std::size_t room = bytes < limits.maxBytes ? limits.maxBytes - bytes : 0;
        bytes += piece.size();
        if (!sink(piece.substr(0, std::min(room, piece.size())))) {
            result.failure = FormatResourceMessage(TextId::DownloadRefused);
            return false;
        }
        return withinLimits();
    };
    bool headersEnded = false;
    try {
        while (!headersEnded && withinLimits()) {
            // The blank line ends the headers; a close gives nothing at all.
            const std::string line = socket.ReceiveLine();
            if (line.empty())
                break;
            headersEnded = Trimmed(line).empty();
        }
        if (headersEnded) {
            std::string line;
            do
                socket.ReceiveLineInto(line);
            while (take(line) && socket.IsConnected());
        }
    } catch (const ccException& e) {
        // The close seen by the read ends the document; a server that fell
        // silent did not finish it.
        if (e.GetReason() == FormatResourceMessage(TextId::ReplyTimeout))
            result.failure = FormatResourceMessage(TextId::DownloadNoDataFor, kHttpTimeoutSeconds);
    }
    if (result.failure.empty()) {
        if (!headersEnded)
            result.failure = FormatResourceMessage(TextId::DownloadEndedInHeaders);
        else
            (void)take(socket.ReadAll());
    }
    socket.Close();
    result.ok = result.failure.empty();
    return result;
}

std::string HttpGet(const std::string& host, const std::string& request, const std::string& localAddress,
                    bool useProxy, const std::string& proxyHost, int proxyPort, const HttpGetLimits& limits)
{
    std::string body;
    const HttpFetchResult result = HttpFetch(
        host, request, localAddress, useProxy, proxyHost, proxyPort,
        [&](std::string_view piece) {
            body += piece;
            return true;
        },
        limits);
    if (!result.answered || result.statusNotOk)
        return "<HTTPFAILED>";
    return body;
}

void ProbeConnection(Dialog_with_Logfile_and_Trigger* log, const std::string& externalSourceIp, bool useProxy,
                     const std::string& proxyHost, int proxyPort)
{
    // The probe only wakes the link; a stored proxy port no socket can take
    // is named by the fetches that need the proxy.
    if (useProxy && kavrin::StoredPortRefusal(proxyHost, proxyPort))
        return;
    ccSocket socket;
    socket.m_pLog = log;
    socket.m_nTimeout = kHttpTimeoutSeconds;
    try {
        (void)socket.Create(0, SOCK_STREAM, kavrin::FD_ALL_EVENTS,
                            kavrin::BindArgument(kavrin::BindAddress(externalSourceIp)));
        if (useProxy)
            (void)socket.OpenConnection(proxyHost, static_cast<unsigned>(proxyPort));
        else
            (void)socket.OpenConnection(kProbeHost, kHttpPort);
        (void)socket.TransmitLine("QUIT\r\n");
        socket.Close();
    } catch (const ccException&) {
        // The probe only wakes the link; whether it got through is of no use
        // to anyone, so it is not reported.
        socket.Close();
    }
}
