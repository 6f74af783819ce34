// BackgroundProcess: a test peer daemon (dnsmasq, tinyproxy, ...) run in its
// own process group with its output in a file; it dies with the test process
// and is stopped, with its whole group, when the object goes away.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::test {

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

    [[nodiscard]] bool Running();
    void Stop();
    [[nodiscard]] pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Whether a UDP or TCP port of the address is taken by some process.
[[nodiscard]] bool PortInUse(const std::string& address, unsigned port, bool udp);

// A TCP port of 127.0.0.1 that was free at the moment of the call.
[[nodiscard]] unsigned FreeLoopbackPort();

} // namespace kavrin::test
