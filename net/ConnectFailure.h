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

} // namespace kavrin
