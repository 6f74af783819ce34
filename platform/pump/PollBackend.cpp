#include "platform/pump/PumpBackend.h"

#include <poll.h>

namespace kavrin {

void PollBackend::Wait(std::span<const PumpInterest> interests, int timeoutMs,
                       std::vector<PumpReadiness>& ready)
{
    fds_.resize(interests.size());
    for (std::size_t i = 0; i < interests.size(); ++i)
        fds_[i] = ::pollfd{interests[i].fd, interests[i].events, 0};
    const int n = ::poll(fds_.data(), fds_.size(), timeoutMs < 0 ? 0 : timeoutMs);
    if (n <= 0)
        return; // timeout, or EINTR: the pump simply runs another pass
    for (std::size_t i = 0; i < fds_.size(); ++i)
        if (fds_[i].revents != 0)
            ready.push_back({interests[i].tag, fds_[i].revents});
}

} // namespace kavrin
