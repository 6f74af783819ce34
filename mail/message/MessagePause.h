// The pauses of the message code: after each batch written to a message
// file, between the retries of a refused send, and before the end of the
// data. Both keep the calling thread's pump running, so its sockets stay
// served while a message waits:
//  - a fixed pause pumps for its whole length;
//  - a retry wait ends as soon as an event has been dispatched.
// Tests and benchmarks may put their own waits in place.
#pragma once

#include <functional>

namespace kavrin {

using MessageWaitFunction = std::function<void(int milliseconds)>;

// Either may be empty: back to the pump's waits.
void SetMessagePauses(MessageWaitFunction fixedPause, MessageWaitFunction retryWait);

void MessageFixedPause(int milliseconds);
void MessageRetryWait(int milliseconds);

// For benchmarks only: when the environment variable
// KAVRIN_BENCH_COUNT_PAUSES is set (to anything but empty or "0") at the
// call, from then on the fixed pauses are added up instead of waited. The
// service calls it once at start; returns whether the switch is on.
bool CountFixedPausesIfAsked();
// The milliseconds of fixed pause counted so far.
long long CountedFixedPauseMilliseconds();

} // namespace kavrin
