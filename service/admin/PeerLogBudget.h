// PeerLogBudget: how much text the administrators put into the service
// log: at one peer address kLinesPerMinute lines and kBytesPerMinute bytes
// in each minute, counted from the address's first line of that minute,
// and all addresses together kTotalLinesPerMinute lines and
// kTotalBytesPerMinute bytes, so that many addresses cannot fill the log
// either. Past a bound the lines are dropped until its minute is over; the
// first dropped line of a minute is reported (for the address, or once for
// all), so the log says that lines are missing and from whom. Reconnecting
// does not help a sender: the budget belongs to the address, not to the
// connection. Addresses whose minute is over are forgotten, and an address
// is only recorded while the total has room, so the table holds at most
// the addresses that logged in the last two minutes. Not thread-safe (the
// service thread owns it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin {

class PeerLogBudget {
public:
    static constexpr std::size_t kLinesPerMinute = 60;
    static constexpr std::size_t kBytesPerMinute = 16u << 10;
    static constexpr std::size_t kTotalLinesPerMinute = 4 * kLinesPerMinute;
    static constexpr std::size_t kTotalBytesPerMinute = 4 * kBytesPerMinute;
    static constexpr std::int64_t kWindowMs = 60 * 1000;

    enum class Verdict {
        Log,          // within the budget: the line goes into the log
        FirstDrop,    // the address's first line past its budget: drop it, say so once
        FirstDropAll, // the first line past the total: drop it, say so once
        Drop,         // past a budget, already said
    };

    // Counts one line of `bytes` from `peer` at nowMs (a monotonic clock).
    [[nodiscard]] Verdict Take(const std::string& peer, std::size_t bytes, std::int64_t nowMs);
    // Takes the line and writes it, or the notice its verdict calls for, to `log`.
    void Write(Dialog_with_Logfile_and_Trigger& log, const std::string& peer, const std::string& line,
               std::int64_t nowMs);

    // The log line that says an address's lines are being dropped.
    [[nodiscard]] static std::string DropNotice(const std::string& peer);
    // The log line that says every address's lines are being dropped.
    [[nodiscard]] static std::string TotalDropNotice();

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
    Minute m_total;
    std::int64_t m_lastSweepMs = 0;
};

} // namespace kavrin
