// TurnAwayTally: keeps the connections the administrator channel turns away
// (refused, or closed to make room for a new one) to one log line a minute,
// however many addresses they come from. The first one after a calm minute
// is logged at once, by the listener, with its reason; the ones that
// follow within the minute are counted, and their sum is one line when the
// minute is over, which starts the next minute's count. The addresses
// counted are bounded (kMaxAddresses; more are counted as connections
// only). Not thread-safe (the service thread owns it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

namespace kavrin {

class TurnAwayTally {
public:
    static constexpr std::int64_t kWindowMs = 60 * 1000;
    static constexpr std::size_t kMaxAddresses = 4096;

    // Counts one connection from `peer` turned away at nowMs (a monotonic
    // clock); true when it opens a minute and is to be logged on its own.
    // Call TakeSum first, so that a minute that is over is summed.
    [[nodiscard]] bool Count(const std::string& peer, std::int64_t nowMs);
    // The sum line of a minute that is over, "" when there is none yet.
    [[nodiscard]] std::string TakeSum(std::int64_t nowMs);

private:
    bool m_open = false;
    std::int64_t m_startMs = 0;
    std::size_t m_count = 0;
    std::unordered_set<std::string> m_addresses;
};

} // namespace kavrin
