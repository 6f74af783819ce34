#include "net/http/HttpGet.h"

#include "core/ccException.h"
#include "net/BindRule.h"
#include "net/ccSocket.h"
#include "platform/pump/Clock.h"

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

} // namespace

std::string HttpGet(const std::string& host, const std::string& request, const std::string& localAddress,
                    bool useProxy, const std::string& proxyHost, int proxyPort, const HttpGetLimits& limits)
{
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
        if (socket.TransmitLine(request + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n") < 0) {
            // A send error shows at the status line's read.
        }
        status = Trimmed(socket.ReceiveLine());
    } catch (const ccException&) {
        // No connection, no request or no status line: the documented failure
        // result tells the caller; nothing was fetched.
        socket.Close();
        return "<HTTPFAILED>";
    }

    std::string body;
    const std::int64_t deadline = kavrin::NowMs() + limits.maxMs;
    const auto withinLimits = [&] { return body.size() < limits.maxBytes && kavrin::NowMs() < deadline; };
    bool headersEnded = false;
    try {
        for (std::string line = status; !headersEnded && withinLimits();) {
            line = Trimmed(socket.ReceiveLine());
            headersEnded = line.empty();
        }
        if (headersEnded) {
            do
                body += socket.ReceiveLine();
            while (socket.IsConnected() && withinLimits());
        }
    } catch (const ccException&) {
        // A time-out or the close seen by the read ends the document; what
        // arrived is returned and the caller checks that it is complete.
    }
    if (withinLimits())
        body += socket.ReadAll();
    socket.Close();
    if (body.size() > limits.maxBytes)
        body.resize(limits.maxBytes);
    return body;
}

void ProbeConnection(Dialog_with_Logfile_and_Trigger* log, const std::string& externalSourceIp, bool useProxy,
                     const std::string& proxyHost, int proxyPort)
{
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
