// The queue's order after a connection failed (to Exchange or to the relay
// server): the message whose transfer the failure cut goes to the end of
// the queue, so that the mail behind it gets its turn first next time; the
// others keep their order. It counts as in transfer no longer.
#pragma once

#include "mail/state/MailState.h"

namespace kavrin {

inline void MoveInTransferToEnd(MailState::Queue& queue)
{
    MailState::Queue moved;
    for (auto it = queue.begin(); it != queue.end();) {
        const auto current = it++;
        if ((*current)->m_bInTransfer) {
            (*current)->m_bInTransfer = false;
            moved.splice(moved.end(), queue, current);
        }
    }
    queue.splice(queue.end(), moved);
}

} // namespace kavrin
