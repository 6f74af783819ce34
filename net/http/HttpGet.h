// HTTP/1.0 GET of one document, directly or through an HTTP proxy, and the
// connectivity probe. Both build a plain line socket of their own, bound by
// the local-address bind rule, and block the calling thread while pumping
// its messages. Neither throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Dialog_with_Logfile_and_Trigger;

// How much of a document is read, and for how long, however the server
// sends it: a peer that never ends its answer, or sends it a byte at a
// time, costs at most this much memory and time.
struct HttpGetLimits {
    std::size_t maxBytes = 256u << 20;
    std::int64_t maxMs = 30 * 60 * 1000;
};

// What became of one fetch.
struct HttpFetchResult {
    // A status line arrived.
    bool answered = false;
    // It said something other than 200.
    bool statusNotOk = false;
    // Status 200, and the body was read to its end within the limits and
    // taken by the sink.
    bool ok = false;
    // Why not ok, for the log: no connection, the status line's text, a
    // limit, a server that fell silent.
    std::string failure;
};

// Receives the body piece by piece as it arrives; false stops the fetch
// (the result then says the body was refused).
using HttpBodySink = std::function<bool(std::string_view piece)>;

// `request` is "GET " plus the absolute URL. Directly, the request line
// carries the path alone (origin form; plain web servers answer the
// absolute form with 404), through a proxy the absolute URL; the Host
// header names the host either way. A status other than 200 is a failure
// that names the status, and its body is not handed on.
HttpFetchResult HttpFetch(const std::string& host, const std::string& request, const std::string& localAddress,
                          bool useProxy, const std::string& proxyHost, int proxyPort, const HttpBodySink& sink,
                          const HttpGetLimits& limits = {});

// The body of a status-200 response, byte for byte after the blank line
// (NUL bytes as blanks); "<HTTPFAILED>" when the connection failed, the
// request did not go out, no status line came within 60 seconds or the
// status was not 200. A body cut short by a time-out or close, or by the
// limits, comes back cut.
std::string HttpGet(const std::string& host, const std::string& request, const std::string& localAddress,
                    bool useProxy, const std::string& proxyHost, int proxyPort, const HttpGetLimits& limits = {});

// The request line's target without a proxy: "GET http://host/x" becomes
// "GET /x"; anything else stays as it is.
[[nodiscard]] std::string OriginFormRequest(const std::string& request);

// Opens one TCP connection to the outside (to the proxy when one is set, else
// to a well-known web server on port 80), sends "QUIT" and closes. It wakes
// an on-demand link; its outcome is neither reported nor used. `log` only
// receives the socket's trace lines.
void ProbeConnection(Dialog_with_Logfile_and_Trigger* log, const std::string& externalSourceIp, bool useProxy,
                     const std::string& proxyHost, int proxyPort);

// The web server the probe connects to when no proxy is set.
inline constexpr const char* kProbeHost = "www.example.com";
