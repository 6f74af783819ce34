/*
 * Picks one message text for a failed connect or a missing greeting from the arguments alone, and
 * keeps no state between calls.
 */
#include "net/ConnectFailure.h"

#include "core/FormatResourceMessage.h"
#include "platform/pump/WinsockErrors.h"

namespace kavrin {

std::string ConnectFailureText(const ConnectAttempt& attempt)
{
    const int port = static_cast<int>(attempt.port);
    // Tested before the switch: a wait that ran out can leave winsockError at 0, which case 0
    // would turn into "".
    if (attempt.timedOut || attempt.winsockError == WSAETIMEDOUT)
        return FormatResourceMessage(TextId::ConnectTimedOutAt, attempt.host, port, attempt.timeoutSeconds);
    switch (attempt.winsockError) {
    case 0:
        return {};
    case WSAHOST_NOT_FOUND:
        return FormatResourceMessage(TextId::HostNameNotFound, attempt.host, port);
    case WSAECONNREFUSED:
        return FormatResourceMessage(TextId::ConnectRefusedAt, attempt.host, port);
    default:
        return FormatResourceMessage(TextId::ConnectFailedAt, attempt.host, port, SocketErrorText(attempt.winsockError));
    }
}

std::string GreetingMissingText(const std::string& host, unsigned port, int timeoutSeconds, bool tls)
{
    const bool tlsPort = port == 995 || port == 993 || port == 465;
    // Port 995 with tls off gets the TLS-port text; 995 with tls on, or port 110, gets the general
    // one.
    return FormatResourceMessage(!tls && tlsPort ? TextId::GreetingMissingOnTlsPort : TextId::GreetingMissingAt, host,
                                 static_cast<int>(port), timeoutSeconds);
}

} // namespace kavrin
