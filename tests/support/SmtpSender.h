// SmtpSender: the sending side of an SMTP dialogue for tests, talking to a
// server that runs on the test's own thread (the relay listener): every
// wait pumps the thread's message pump, so the server is served meanwhile.
// It sends bytes exactly as given (several commands in one packet, lines
// without CR LF, text cut anywhere) and collects what comes back.
#pragma once

#include "core/archive/UniqueFd.h"

#include <string>
#include <string_view>

namespace kavrin::test {

class SmtpSender {
public:
    // Connects to 127.0.0.1:port (the connection is made at once; the
    // server accepts it when the pump runs).
    explicit SmtpSender(unsigned port);
    ~SmtpSender();
    SmtpSender(const SmtpSender&) = delete;
    SmtpSender& operator=(const SmtpSender&) = delete;

    // False when the connection failed before everything was taken.
    [[nodiscard]] bool Send(std::string_view bytes);
    // The next reply line with its CR LF; "" when none came in time or the
    // server closed without one.
    std::string ReadLine(int timeoutMs = 5000);
    // Sends a line (CR LF added) and returns the reply line.
    std::string Command(std::string_view line);
    // Pumps for a while and returns what arrived (for "nothing came").
    std::string DrainFor(int ms);
    // Pumps until the server has closed the connection; false on timeout.
    bool WaitForClose(int timeoutMs = 5000);
    void Close();
    // Closes with a reset instead of a FIN.
    void Reset();

private:
    // Takes what the socket holds now; false once the server closed.
    bool Collect();

    UniqueFd m_fd;
    std::string m_buffer;
    bool m_closedByServer = false;
};

} // namespace kavrin::test
