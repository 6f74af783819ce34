// The seam between the message pump and the system's readiness mechanism.
// The pump decides, pass by pass, which descriptors it wants to hear about
// (Winsock's re-enabling rules live in the pump, not here); a back-end only
// waits for readiness. The daemon uses EpollBackend; a GUI back-end can
// watch the same descriptors with its toolkit's notifiers and keep its own
// events flowing while it waits.
#pragma once

#include <cstdint>
#include <poll.h>
#include <span>
#include <vector>

namespace kavrin {

struct PumpInterest {
    int fd = -1;
    short events = 0;        // POLLIN, POLLOUT, POLLPRI, POLLRDHUP
    std::uint64_t tag = 0;   // handed back with the readiness
};

struct PumpReadiness {
    std::uint64_t tag = 0;
    short revents = 0;       // as poll() reports them, POLLERR/POLLHUP included
};

class PumpBackend {
public:
    virtual ~PumpBackend() = default;
    // Waits up to timeoutMs (0: only look) until one of the interests is
    // ready, and appends every ready one to `ready`. Returns early on a signal.
    virtual void Wait(std::span<const PumpInterest> interests, int timeoutMs,
                      std::vector<PumpReadiness>& ready) = 0;
    // The pump no longer watches `fd` (it is about to be closed or handed
    // on). A back-end that keeps registrations between waits drops them
    // now, while the number still names that socket: once it is closed, the
    // number may come back as another socket.
    virtual void Forget(int fd) { (void)fd; }
};

// poll(2): rebuilt from the interest list on every pass, which is cheap for
// the few sockets one thread holds.
class PollBackend final : public PumpBackend {
public:
    void Wait(std::span<const PumpInterest> interests, int timeoutMs,
              std::vector<PumpReadiness>& ready) override;

private:
    std::vector<::pollfd> m_fds;
};

} // namespace kavrin
