// The system log played by a test: a Unix datagram socket bound in a
// temporary folder, which a program under test reaches through
// KAVRIN_SYSLOG_SOCKET. It collects the datagrams as they arrive.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavrin::test {

class SyslogPeer {
public:
    // Binds the socket at path; throws std::runtime_error when it cannot.
    explicit SyslogPeer(std::string path);
    ~SyslogPeer();
    SyslogPeer(const SyslogPeer&) = delete;
    SyslogPeer& operator=(const SyslogPeer&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    // "KAVRIN_SYSLOG_SOCKET=<path>", for a child's environment.
    [[nodiscard]] std::string Environment() const { return "KAVRIN_SYSLOG_SOCKET=" + m_path; }

    // The next datagram, waiting up to timeoutMs; nothing when none came.
    [[nodiscard]] std::optional<std::string> Receive(int timeoutMs);
    // Every datagram that arrives until none has come for quietMs.
    [[nodiscard]] std::vector<std::string> ReceiveAll(int quietMs);
    // Waits up to timeoutMs for a datagram that contains text; the ones
    // before it are kept in *skipped when given.
    [[nodiscard]] std::optional<std::string> WaitFor(const std::string& text, int timeoutMs,
                                                     std::vector<std::string>* skipped = nullptr);

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace kavrin::test
