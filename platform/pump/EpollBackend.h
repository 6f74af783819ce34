// EpollBackend: the daemon's readiness back-end. One epoll descriptor per
// pump keeps the registrations from pass to pass, so a wait costs the kernel
// only the descriptors that are ready, not a wait-queue entry on every
// watched one (poll() adds and removes one per descriptor per wait).
//
// The pump hands over its whole interest list on every pass; the back-end
// compares it with what the kernel holds and changes a registration only
// where the interest grew or belongs to another socket. A narrower interest
// (a read not re-armed, a write notification given) leaves the registration
// as it is until the kernel reports something the pump no longer wants;
// then the registration is narrowed, so a ready descriptor whose
// notification is not re-armed wakes the wait once, never again.
#pragma once

#include "platform/pump/PumpBackend.h"

#include <cstdint>
#include <sys/epoll.h>
#include <vector>

namespace kavrin {

class EpollBackend final : public PumpBackend {
public:
    EpollBackend();
    ~EpollBackend() override;
    EpollBackend(const EpollBackend&) = delete;
    EpollBackend& operator=(const EpollBackend&) = delete;

    void Wait(std::span<const PumpInterest> interests, int timeoutMs,
              std::vector<PumpReadiness>& ready) override;
    void Forget(int fd) override;

    // The system waits made so far: a wait that does not spin makes few.
    [[nodiscard]] std::uint64_t SystemWaits() const { return m_systemWaits; }

private:
    // What the kernel holds for one descriptor number, and what the pump
    // wants of it in the current pass.
    struct Registration {
        std::uint64_t tag = 0;      // the watch the registration was made for
        std::uint32_t events = 0;   // registered; 0: none
        std::uint32_t pass = 0;     // the last pass that wanted the descriptor
        std::uint32_t wanted = 0;   // the interest of that pass
        std::uint32_t first = 0;    // index of its first interest in that pass
        bool shared = false;        // more than one interest named it in that pass
        int failure = 0;            // errno of a registration that failed for `tag`
    };

    Registration& Lookup(int fd);
    // Brings the registrations in line with the pass's interests; false
    // when one could not be registered (poll serves the pass).
    bool Prepare(std::span<const PumpInterest> interests);
    // Brings the registration in line with this pass's interest; false when
    // the descriptor cannot be registered but is open (poll serves it).
    bool Sync(int fd, Registration& r, std::uint64_t tag);
    // Registers `events` for `fd` (0: removes it); false on a failure,
    // which is reported once per watch.
    bool Change(int fd, Registration& r, std::uint32_t events);
    // Hands one system wait's readiness to the interests that want it;
    // true when a registration was narrowed because the kernel reported
    // something nobody wants any more.
    bool Take(int count, std::span<const PumpInterest> interests, std::vector<PumpReadiness>& ready);
    void WaitByPoll(std::span<const PumpInterest> interests, int timeoutMs, std::vector<PumpReadiness>& ready);

    int m_epoll = -1;
    std::uint32_t m_pass = 0;
    std::uint64_t m_systemWaits = 0;
    std::vector<Registration> m_registrations; // by descriptor number
    std::vector<::epoll_event> m_events;
    std::vector<PumpInterest> m_pollable;       // the interests poll serves in a pass
    std::vector<PumpInterest> m_lastInterests;  // those the registrations were last brought in line with
    bool m_resync = true; // a descriptor was forgotten or failed since
    PollBackend m_poll; // when no epoll descriptor could be made, or one descriptor failed
};

} // namespace kavrin
