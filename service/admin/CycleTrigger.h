// CycleTrigger: the mail cycle an administrator's session may ask for. The
// service runs it on its run loop once the session's handler has returned,
// never inside the handler; a request while a cycle runs or is already
// asked for does nothing.
#pragma once

#include "core/CycleKind.h"

namespace kavrin {

class CycleTrigger {
public:
    virtual void RequestCycle(CycleKind kind) = 0;

protected:
    ~CycleTrigger() = default;
};

} // namespace kavrin
