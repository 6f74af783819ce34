// RunLoopWake: lets another thread end the run loop's wait at once. The
// loop sleeps until its next due check; a stop or cycle-now request from
// the control thread must not wait for that, so it posts an empty message
// to this target on the loop's own pump, and the wait returns to the loop.
#pragma once

#include "platform/pump/MessagePump.h"

#include <memory>

namespace kavrin {

class RunLoopWake final : public PumpTarget {
public:
    // Registers with the calling thread's pump: made on the run loop's thread.
    RunLoopWake();
    RunLoopWake(const RunLoopWake&) = delete;
    RunLoopWake& operator=(const RunLoopWake&) = delete;

    // Any thread: the loop's current or next wait ends at once. The loop
    // then looks at the flags that the caller set before.
    void Nudge();

private:
    PumpRegistration m_registration;
    std::shared_ptr<PumpInbox> m_inbox;
};

} // namespace kavrin
