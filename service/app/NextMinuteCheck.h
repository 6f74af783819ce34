// When the run loop's next once-a-minute check is due: the start of the
// next minute of the local wall clock. The loop sleeps until then instead
// of looking several times a second; whatever else it serves (sockets, an
// administrator's command, a control request) ends its wait earlier.
#pragma once

#include <chrono>

namespace kavrin {

// How long after the minute begins the loop wakes: time(), which reads a
// clock that moves in whole ticks (at most 10 ms), then surely shows the
// new minute. Far below what a minute check may be late.
inline constexpr int kPastTheMinuteMs = 20;

// Milliseconds from `now` until kPastTheMinuteMs after the next local
// minute begins: between 1 and 60,000, plus kPastTheMinuteMs.
[[nodiscard]] int MillisecondsToNextMinute(std::chrono::system_clock::time_point now);

} // namespace kavrin
