// Helpers for launching the real peers of tests (slapd, postfix, dovecot,
// dnsmasq, tinyproxy): a daemon started in its own process group that dies
// with the test process, its whole group stopped again, and a command run to
// its end with its output captured; with the free loopback ports they listen
// on (FreeLoopbackPorts.h).
#pragma once

#include "tests/support/FreeLoopbackPorts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::test {

// Starts argv[0] (a full path) in a new session and process group, with
// stdin from /dev/null, stdout and stderr appended to outputFile, no other
// descriptor of ours, and a parent-death signal set. Returns the pid (= the
// process group), or throws std::runtime_error.
[[nodiscard]] pid_t StartProcessGroup(const std::vector<std::string>& argv, const std::string& outputFile);

// SIGTERM to the whole group, SIGKILL after `graceMs`; reaps the leader.
void StopProcessGroup(pid_t group, int graceMs = 5000);

// Whether the leader has exited (reaped when so).
[[nodiscard]] bool HasExited(pid_t pid);

// Runs a command to its end; returns its exit status (-1 when it did not
// exit normally) and appends its stdout and stderr to *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether a UDP or TCP port of the address is taken by some process.
[[nodiscard]] bool PortInUse(const std::string& address, unsigned port, bool udp);

// A test peer daemon started by StartProcessGroup and owned: its whole
// group is stopped when the object goes away (or on Stop()).
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    // Starts argv[0] (a full path); throws std::runtime_error when it cannot.
    BackgroundProcess(const std::vector<std::string>& argv, const std::string& outputFile);
    ~BackgroundProcess();
    BackgroundProcess(BackgroundProcess&& other) noexcept;
    BackgroundProcess& operator=(BackgroundProcess&& other) noexcept;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // False once the leader has exited (it is reaped then).
    [[nodiscard]] bool Running();
    // Polls until ready() holds (true), or until the leader has exited or
    // the time is up (false; a process still running is left running).
    [[nodiscard]] bool WaitUntilReady(const std::function<bool()>& ready, std::chrono::milliseconds timeout);
    void Stop();
    // The process group (its leader's pid); -1 when none runs.
    [[nodiscard]] pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Starts a daemon that listens on one free TCP port of 127.0.0.1. For up to
// three ports in turn, `commandFor(port)` writes the daemon's configuration
// and gives its command line (output to `outputFile`); the daemon is up
// once the port is taken, within five seconds. Sets `port`; throws
// std::runtime_error naming the daemon, with `log()`, when it never comes up.
[[nodiscard]] BackgroundProcess StartLoopbackDaemon(
    const std::string& name, const std::function<std::vector<std::string>(unsigned port)>& commandFor,
    const std::string& outputFile, const std::function<std::string()>& log, unsigned& port);

} // namespace kavrin::test
