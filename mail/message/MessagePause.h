// The pauses of the message code: after each batch written to a message
// file, between the retries of a short send, and before the end of the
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

} // namespace kavrin
