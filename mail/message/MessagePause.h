// The pauses of the message code: after each batch written to a message
// file, between the retries of a short send, and before the end of the
// data. The service installs waits that keep the thread's sockets served
// (the pump); until then, and in tools, a pause simply sleeps.
//  - a fixed pause lasts its whole length;
//  - a retry wait may end early, as soon as an event has been dispatched.
#pragma once

#include <functional>

namespace kavrin {

using MessageWaitFunction = std::function<void(int milliseconds)>;

// Either may be empty: back to sleeping.
void SetMessagePauses(MessageWaitFunction fixedPause, MessageWaitFunction retryWait);

void MessageFixedPause(int milliseconds);
void MessageRetryWait(int milliseconds);

} // namespace kavrin
