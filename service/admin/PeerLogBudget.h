// PeerLogBudget: how much text the administrators at one peer address may
// put into the service log: kLinesPerMinute lines and kBytesPerMinute bytes
// in each minute, counted from the address's first line of that minute.
// Past either bound the address's lines are dropped until its minute is
// over; the first dropped line of a minute is reported, so the log says
// once that lines are missing and from whom. Reconnecting does not help a
// sender: the budget belongs to the address, not to the connection.
// Addresses whose minute is over are forgotten, so the table holds only
// the addresses heard from in the last minute. Not thread-safe (the
// service thread owns it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kavrin {

class PeerLogBudget {
public:
    static constexpr std::size_t kLinesPerMinute = 60;
    static constexpr std::size_t kBytesPerMinute = 16u << 10;
    static constexpr std::int64_t kWindowMs = 60 * 1000;

    enum class Verdict {
        Log,        // within the budget: the line goes into the log
        FirstDrop,  // the first line past the budget: drop it, say so once
        Drop,       // past the budget, already said
    };

    // Counts one line of `bytes` from `peer` at nowMs (a monotonic clock).
    [[nodiscard]] Verdict Take(const std::string& peer, std::size_t bytes, std::int64_t nowMs);

    // The log line that says an address's lines are being dropped.
    [[nodiscard]] static std::string DropNotice(const std::string& peer);

    [[nodiscard]] std::size_t AddressCount() const { return m_peers.size(); }

private:
    struct Minute {
        std::int64_t startMs = 0;
        std::size_t lines = 0;
        std::size_t bytes = 0;
        bool dropping = false;
    };
    void ForgetPastMinutes(std::int64_t nowMs);

    std::unordered_map<std::string, Minute> m_peers;
    std::int64_t m_lastSweepMs = 0;
};

} // namespace kavrin
