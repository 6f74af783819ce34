// HTTP/1.0 GET of one document, directly or through an HTTP proxy, and the
// connectivity probe. Both build a plain line socket of their own, bound by
// the local-address bind rule, and block the calling thread while pumping
// its messages. Neither throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Dialog_with_Logfile_and_Trigger;

// How much of a document is read, and for how long, however the server
// sends it: a peer that never ends its answer, or sends it a byte at a
// time, costs at most this much memory and time.
struct HttpGetLimits {
    std::size_t maxBytes = 256u << 20;
    std::int64_t maxMs = 30 * 60 * 1000;
};

// The body of the response, byte for byte after the blank line (NUL bytes as
// blanks); "<HTTPFAILED>" when the connection failed, the request did not go
// out or no status line came within 60 seconds. `request` is "GET " plus the
// absolute URL. Status and headers are not examined, so an error page comes
// back like any body; a body cut short by a time-out or close, or by the
// limits, comes back cut.
std::string HttpGet(const std::string& host, const std::string& request, const std::string& localAddress,
                    bool useProxy, const std::string& proxyHost, int proxyPort, const HttpGetLimits& limits = {});

// Opens one TCP connection to the outside (to the proxy when one is set, else
// to a well-known web server on port 80), sends "QUIT" and closes. It wakes
// an on-demand link; its outcome is neither reported nor used. `log` only
// receives the socket's trace lines.
void ProbeConnection(Dialog_with_Logfile_and_Trigger* log, const std::string& externalSourceIp, bool useProxy,
                     const std::string& proxyHost, int proxyPort);

// The web server the probe connects to when no proxy is set.
inline constexpr const char* kProbeHost = "www.example.com";
