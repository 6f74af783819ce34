#include "platform/pump/EpollBackend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kavrin {

namespace {

// Reported by the kernel whether asked for or not, as poll() does.
constexpr std::uint32_t kAlwaysReported = EPOLLERR | EPOLLHUP;

void ReportFailure(const char* what, int fd, int error)
{
    std::fprintf(stderr, "message pump: %s on descriptor %d failed: %s\n", what, fd, std::strerror(error));
}

const char* NameOf(int op)
{
    return op == EPOLL_CTL_ADD ? "epoll_ctl(ADD)" : op == EPOLL_CTL_MOD ? "epoll_ctl(MOD)" : "epoll_ctl(DEL)";
}

int Control(int epoll, int op, int fd, std::uint32_t events)
{
    ::epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    int rc;
    do
        rc = ::epoll_ctl(epoll, op, fd, &ev);
    while (rc != 0 && errno == EINTR);
    return rc;
}

std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

EpollBackend::EpollBackend() : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (m_epoll < 0)
        ReportFailure("epoll_create1 (poll serves the pump)", -1, errno);
}

EpollBackend::~EpollBackend()
{
    if (m_epoll >= 0)
        ::close(m_epoll);
}

EpollBackend::Registration& EpollBackend::Lookup(int fd)
{
    if (static_cast<std::size_t>(fd) >= m_registrations.size())
        m_registrations.resize(static_cast<std::size_t>(fd) + 1);
    return m_registrations[static_cast<std::size_t>(fd)];
}

bool EpollBackend::Change(int fd, Registration& r, std::uint32_t events)
{
    int op = events == 0 ? EPOLL_CTL_DEL : r.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    int rc = Control(m_epoll, op, fd, events);
    if (rc != 0) {
        // The table and the kernel disagree when a descriptor was closed
        // behind the pump's back (the kernel dropped the registration with
        // the file) or a registration of an earlier watch is still there.
        if (op == EPOLL_CTL_MOD && errno == ENOENT)
            rc = Control(m_epoll, op = EPOLL_CTL_ADD, fd, events);
        else if (op == EPOLL_CTL_ADD && errno == EEXIST)
            rc = Control(m_epoll, op = EPOLL_CTL_MOD, fd, events);
        else if (op == EPOLL_CTL_DEL && (errno == ENOENT || errno == EBADF))
            rc = 0;
    }
    if (rc == 0) {
        r.events = events;
        r.failure = 0;
        return true;
    }
    const int error = errno;
    m_resync = true;
    if (r.failure == 0)
        ReportFailure(NameOf(op), fd, error);
    r.failure = error;
    if (op != EPOLL_CTL_MOD)
        r.events = 0;
    return false;
}

bool EpollBackend::Sync(int fd, Registration& r, std::uint64_t tag)
{
    if (r.tag != tag) {
        // Another socket on this number, or the same one watched anew: its
        // registration starts from what it wants, not from what was left.
        r.tag = tag;
        r.failure = 0;
        if (r.events != 0) {
            (void)Change(fd, r, r.wanted);
            return r.failure == 0 || r.failure == EBADF;
        }
    }
    if (r.failure != 0)
        return r.failure == EBADF; // a closed descriptor has nothing to wait for
    if ((r.wanted & ~r.events) != 0)
        (void)Change(fd, r, r.wanted);
    return r.failure == 0 || r.failure == EBADF;
}

bool EpollBackend::Take(int count, std::span<const PumpInterest> interests, std::vector<PumpReadiness>& ready)
{
    bool narrowed = false;
    for (int k = 0; k < count; ++k) {
        const int fd = m_events[static_cast<std::size_t>(k)].data.fd;
        const std::uint32_t revents = m_events[static_cast<std::size_t>(k)].events;
        if (fd < 0 || static_cast<std::size_t>(fd) >= m_registrations.size())
            continue;
        Registration& r = m_registrations[static_cast<std::size_t>(fd)];
        if (r.pass != m_pass) {
            // Level-triggered: left registered, it would end every wait.
            narrowed |= Change(fd, r, 0);
            continue;
        }
        if ((revents & r.events & ~(r.wanted | kAlwaysReported)) != 0)
            narrowed |= Change(fd, r, r.wanted);
        const std::uint32_t reported = revents & (r.wanted | kAlwaysReported);
        if (reported == 0)
            continue;
        if (!r.shared) {
            ready.push_back({interests[r.first].tag, static_cast<short>(reported)});
            continue;
        }
        for (std::size_t i = r.first; i < interests.size(); ++i)
            if (interests[i].fd == fd)
                if (const auto mine = revents & (static_cast<std::uint16_t>(interests[i].events) | kAlwaysReported))
                    ready.push_back({interests[i].tag, static_cast<short>(mine)});
    }
    return narrowed;
}

bool EpollBackend::Prepare(std::span<const PumpInterest> interests)
{
    // Most passes want what the last one wanted: its registrations stand.
    auto same = [](const PumpInterest& a, const PumpInterest& b) {
        return a.fd == b.fd && a.events == b.events && a.tag == b.tag;
    };
    if (!m_resync && std::equal(interests.begin(), interests.end(), m_lastInterests.begin(), m_lastInterests.end(), same))
        return true;
    m_lastInterests.assign(interests.begin(), interests.end());
    m_resync = false;
    if (++m_pass == 0) {
        for (Registration& r : m_registrations)
            r.pass = 0;
        m_pass = 1;
    }
    for (std::size_t i = 0; i < interests.size(); ++i) {
        const PumpInterest& interest = interests[i];
        if (interest.fd < 0 || interest.events == 0)
            continue;
        Registration& r = Lookup(interest.fd);
        const auto events = static_cast<std::uint16_t>(interest.events);
        if (r.pass == m_pass) {
            r.wanted |= events;
            r.shared = true;
            continue;
        }
        r.pass = m_pass;
        r.wanted = events;
        r.first = static_cast<std::uint32_t>(i);
        r.shared = false;
    }
    bool allRegistered = true;
    for (std::size_t i = 0; i < interests.size(); ++i) {
        const PumpInterest& interest = interests[i];
        if (interest.fd < 0 || interest.events == 0)
            continue;
        Registration& r = m_registrations[static_cast<std::size_t>(interest.fd)];
        if (r.first == i && !Sync(interest.fd, r, interest.tag))
            allRegistered = false;
    }
    if (!allRegistered)
        m_resync = true;
    return allRegistered;
}

void EpollBackend::WaitByPoll(std::span<const PumpInterest> interests, int timeoutMs,
                              std::vector<PumpReadiness>& ready)
{
    m_pollable.clear();
    for (const PumpInterest& interest : interests) {
        const bool closed = m_epoll >= 0 && interest.fd >= 0 &&
                            m_registrations[static_cast<std::size_t>(interest.fd)].failure == EBADF;
        if (!closed)
            m_pollable.push_back(interest);
    }
    ++m_systemWaits;
    m_poll.Wait(m_pollable, timeoutMs, ready);
}

void EpollBackend::Wait(std::span<const PumpInterest> interests, int timeoutMs,
                        std::vector<PumpReadiness>& ready)
{
    if (m_epoll < 0) {
        WaitByPoll(interests, timeoutMs, ready);
        return;
    }
    if (!Prepare(interests)) {
        // A descriptor the kernel would not take (out of memory or
        // watches): poll serves this pass, so its readiness is not lost.
        WaitByPoll(interests, timeoutMs, ready);
        return;
    }

    m_events.resize(std::max<std::size_t>(interests.size(), 8));
    int wait = std::max(timeoutMs, 0);
    const std::int64_t deadline = wait > 0 ? SteadyMs() + wait : 0;
    for (;;) {
        const int n = ::epoll_wait(m_epoll, m_events.data(), static_cast<int>(m_events.size()), wait);
        ++m_systemWaits;
        if (n < 0) {
            if (errno != EINTR) {
                // The epoll descriptor itself is unusable: poll from now on.
                ReportFailure("epoll_wait (poll serves the pump)", m_epoll, errno);
                ::close(m_epoll);
                m_epoll = -1;
            }
            return; // a signal: the pump simply runs another pass
        }
        const std::size_t before = ready.size();
        // Something nobody wants any more woke the wait, and the registration
        // was narrowed: wait on for the rest of the time.
        if (!Take(n, interests, ready) || ready.size() != before || wait == 0)
            return;
        const std::int64_t left = deadline - SteadyMs();
        if (left <= 0)
            return;
        wait = static_cast<int>(left);
    }
}

void EpollBackend::Forget(int fd)
{
    if (m_epoll < 0 || fd < 0 || static_cast<std::size_t>(fd) >= m_registrations.size())
        return;
    Registration& r = m_registrations[static_cast<std::size_t>(fd)];
    if (r.events != 0)
        (void)Change(fd, r, 0);
    r = Registration{};
    m_resync = true;
}

} // namespace kavrin
