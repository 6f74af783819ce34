/*
 * Takes the pump's inbox once, at construction, so Nudge can post from any thread.
 */
#include "service/app/RunLoopWake.h"

namespace kavrin {

RunLoopWake::RunLoopWake() : m_registration(*this), m_inbox(m_registration.Pump().Inbox()) {}

void RunLoopWake::Nudge() { (void)m_inbox->Post(m_registration.Id(), PostedMessage{}); }

} // namespace kavrin
