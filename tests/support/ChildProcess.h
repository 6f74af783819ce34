// Helpers for launching the real peers of tests (slapd, postfix, ...): free
// loopback ports, a daemon started in its own process group that dies with
// the test process, its whole group stopped again, and a command run to its
// end with its output captured.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::test {

// A free TCP port of 127.0.0.1 (free at the moment of the call).
[[nodiscard]] uint16_t PickFreeLoopbackPort();

// Starts argv[0] (a full path) in a new session and process group, with
// stdout and stderr going to outputFile, and a parent-death signal set.
// Returns the pid (= the process group), or throws std::runtime_error.
[[nodiscard]] pid_t StartProcessGroup(const std::vector<std::string>& argv, const std::string& outputFile);

// SIGTERM to the whole group, SIGKILL after `graceMs`; reaps the leader.
void StopProcessGroup(pid_t group, int graceMs = 5000);

// Whether the leader has exited (reaped when so).
[[nodiscard]] bool HasExited(pid_t pid);

// Runs a command to its end; returns its exit status (-1 when it did not
// exit normally) and appends its stdout and stderr to *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether something accepts TCP connections on the loopback port.
[[nodiscard]] bool LoopbackPortAnswers(uint16_t port);

} // namespace kavrin::test
