/*
 * Holds at most one requested cycle: requests are dropped while m_bIdle is false or one is
 * pending, and Take empties the slot.
 */
#include "service/app/AdminCycleRequest.h"

#include "mail/MailProcessor.h"

#include <utility>

namespace kavrin {

void AdminCycleRequest::RequestCycle(CycleKind kind)
{
    if (m_mail.m_bIdle && !m_pending)
        m_pending = kind;
}

std::optional<CycleKind> AdminCycleRequest::Take() { return std::exchange(m_pending, std::nullopt); }

} // namespace kavrin
