/*
 * Rebuilds a poll() list from the pump's interests on each wait and appends those that reported
 * something, matching results to tags by position.
 */
#include "platform/pump/PumpBackend.h"

#include <poll.h>

namespace kavrin {

void PollBackend::Wait(std::span<const PumpInterest> interests, int timeoutMs,
                       std::vector<PumpReadiness>& ready)
{
    m_fds.resize(interests.size());
    for (std::size_t i = 0; i < interests.size(); ++i)
        m_fds[i] = ::pollfd{interests[i].fd, interests[i].events, 0};
    // A negative timeout would make poll() block without end, so it becomes a mere look.
    const int n = ::poll(m_fds.data(), m_fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0)
        return; // timeout, or EINTR: the pump simply runs another pass
    for (std::size_t i = 0; i < m_fds.size(); ++i)
        if (m_fds[i].revents != 0)
            ready.push_back({interests[i].tag, m_fds[i].revents});
}

} // namespace kavrin
