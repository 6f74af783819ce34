#include "service/app/AdminCycleRequest.h"

#include "mail/MailProcessor.h"

#include <utility>

namespace kavrin {

void AdminCycleRequest::RequestCycle(CycleKind kind)
{
    if (mail_.m_bIdle && !pending_)
        pending_ = kind;
}

std::optional<CycleKind> AdminCycleRequest::Take() { return std::exchange(pending_, std::nullopt); }

} // namespace kavrin
