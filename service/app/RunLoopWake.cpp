#include "service/app/RunLoopWake.h"

namespace kavrin {

RunLoopWake::RunLoopWake() : registration_(*this), inbox_(registration_.Pump().Inbox()) {}

void RunLoopWake::Nudge() { (void)inbox_->Post(registration_.Id(), PostedMessage{}); }

} // namespace kavrin
