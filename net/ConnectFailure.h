// Why a connect made no connection, in words with the host and the port: a
// name that was not found, a refusal (nothing listens there), no answer in
// time, or any other system error as the system describes it.
#pragma once

#include <string>

namespace kavrin {

struct ConnectAttempt {
    std::string host;
    unsigned port = 0;
    int winsockError = 0;  // the connect's error (0: none reported)
    bool timedOut = false; // no connection came within timeoutSeconds
    int timeoutSeconds = 0;
};

// "" when the attempt reports no failure.
[[nodiscard]] std::string ConnectFailureText(const ConnectAttempt& attempt);

// Why a server that took the connection gave no greeting: none came within
// the time-out. On a port that is the usual one for TLS (995, 993, 465)
// while `tls` is off, that the port speaks TLS: such a server waits for a
// handshake that never comes.
[[nodiscard]] std::string GreetingMissingText(const std::string& host, unsigned port, int timeoutSeconds, bool tls);

} // namespace kavrin
