// ccStopwatch: a millisecond deadline for the network waits. Time comes from
// the process's monotonic clock (kavrin::CurrentClock, replaceable in tests),
// never from CPU time. The counts are 64-bit, so a service that runs for
// months never sees its deadlines wrap.
#pragma once

#include <cstdint>

class ccStopwatch {
public:
    // start = now, no deadline (-1), duration 0.
    ccStopwatch();
    explicit ccStopwatch(std::int64_t durationMs);

    [[nodiscard]] bool IsExpired() const;
    // start = now, deadline = start + the same duration.
    void Restart();
    [[nodiscard]] std::int64_t ElapsedMs() const;

    std::int64_t start;
    std::int64_t deadline;
    std::int64_t duration;
};
