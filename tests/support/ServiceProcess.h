// ServiceProcess: the built KavrinSrv run as a child process for end-to-end
// tests and the cycle benchmark. It runs with the given program folder
// (KAVRIN_HOME) and registry file (KAVRIN_REGISTRY), the administrator
// channel on free ports (KAVRIN_VIEWER_PORT, KAVRIN_DISCOVERY_PORT; the
// options' environment may set others), a clean signal mask,
// its standard output and error in a file, and dies with the test process.
// Waits look at the service's own log file, so a test sees what the service
// reports, not guesses about its timing.
#pragma once

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace kavrin::test {

class ServiceProcess {
public:
    struct Options {
        std::filesystem::path home;     // KAVRIN_HOME
        std::filesystem::path registry; // KAVRIN_REGISTRY ("" = the default in home)
        std::vector<std::string> args = {"debug"};
        // "NAME=value" entries added to (or replacing in) the environment.
        std::vector<std::string> environment;
        std::filesystem::path output; // "" = home/../<pid>.out beside home
        std::filesystem::path binary; // "" = the KavrinSrv of this build
        // A command line the binary is started through (its first word a
        // full path), e.g. setpriv to run it as another user; "" = directly.
        std::vector<std::string> launcher;
        // The directory the service starts in ("" = the test's own).
        std::filesystem::path workingDirectory;
    };

    // The KavrinSrv of this build.
    static std::filesystem::path Binary();

    explicit ServiceProcess(Options options);
    // Kills a service that still runs (SIGKILL) and reaps it.
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    [[nodiscard]] pid_t Pid() const { return m_pid; }
    void Signal(int signo) const;
    // Sends `signo` to the run loop's thread alone: the service's first
    // thread, whose thread id is its process id. kill() would hand it to
    // whichever thread does not block it, one just starting included.
    void SignalRunLoop(int signo) const;
    // Waits until the service blocks SIGTERM, from when on a SIGTERM is a
    // stop request it hears rather than the end of the process; false when
    // `timeoutMs` passed first.
    bool WaitUntilStopIsHeard(int timeoutMs) const;
    // Waits until the log holds `text` at least `count` times.
    bool WaitForLog(const std::string& text, int timeoutMs, int count = 1) const;
    [[nodiscard]] int CountInLog(const std::string& text) const;
    [[nodiscard]] std::string LogText() const;
    // Waits for the end; the exit code, 128 + signal for a signal, -1 when
    // it did not end in time (it is left running).
    int WaitForExit(int timeoutMs);
    [[nodiscard]] bool Running();
    // Standard output and error so far.
    [[nodiscard]] std::string Output() const;
    // The IPv4 TCP ports the running service listens on (none once it
    // ended): a test whose service chose its own port learns it here.
    [[nodiscard]] std::vector<unsigned> ListeningPorts() const;
    // Resource use of the ended process (after WaitForExit returned). Its
    // ru_maxrss counts the test's own pages the child had between fork and
    // exec; PeakRssKb measures the service alone.
    [[nodiscard]] const rusage& Usage() const { return m_usage; }
    // The running service's peak resident memory so far (VmHWM, which its
    // exec started afresh), in KB; -1 when it cannot be read.
    [[nodiscard]] long PeakRssKb() const;

private:
    Options m_options;
    pid_t m_pid = -1;
    int m_status = -1;
    rusage m_usage{};
};

} // namespace kavrin::test
