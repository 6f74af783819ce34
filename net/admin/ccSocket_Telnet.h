// ccSocket_Telnet: the administrator's connection to a service's TCP
// channel. Everything the service sends is cut into lines at each CR (with
// the LF that follows it, if any). While m_bForward is set every line goes
// to the log sink (the live log); while it is clear (a configuration
// transfer runs) only replies are kept for ReceiveLine, so a reply is
// always paired with its request, and never shown as a log line:
//  - a reply ends in a bare CR ("OK\r", "003\r", a piece); a log line ends
//    in CR LF or begins with the service's time stamp, and is never taken
//    for a reply (during a transfer the live log is not shown); a reply
//    that arrives while no transfer runs is dropped;
//  - Request drops what is still queued before it sends, so a late or
//    repeated answer is never read as the answer to the next request.
// A service that sends more than kMaxPartialLine bytes without a CR, or
// more than kMaxQueuedReplies replies nobody asked for, loses the
// connection with a log line. The byte "t" alone still calls the sink's
// Trigger, as it always did, and is then text like any other.
#pragma once

#include "net/ccSocket.h"

#include <cstddef>
#include <string>
#include <string_view>

class ccSocket_Telnet : public ccSocket {
public:
    static constexpr std::size_t kMaxQueuedReplies = 64;

    // Sends `command` in one send call and returns the reply without its
    // CR. Throws ccException: text 68 when no reply came within m_nTimeout
    // seconds, text 99 when the connection is closed, the abandoned
    // request's text once Abort was called (before it sends, or ending the
    // wait for the reply).
    std::string Request(const std::string& command);

    // True for what the service sends as a log line rather than as a reply.
    [[nodiscard]] static bool IsLogLine(std::string_view line);

    bool m_bForward = true;

protected:
    void OnReceive(int error) override;

private:
    void HandleLine(std::string line);
};
