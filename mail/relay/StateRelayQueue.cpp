#include "mail/relay/StateRelayQueue.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/message/cMessage.h"
#include "mail/state/MailState.h"

#include <iterator>

namespace kavrin {

void StateRelayQueue::Enqueue(std::unique_ptr<cMessage> message)
{
    MailState::Queue& queue = m_state.m_queue;
    cMessage& handed = *message;
    const bool loadHere = !m_state.IsQueueLoaded();
    if (loadHere) {
        // In the queue before the load, so that the load does not take its
        // file for a stray one; then behind what the file holds.
        queue.push_back(std::move(message));
        const auto position = std::prev(queue.end());
        try {
            m_state.LoadQueue(m_log);
        } catch (...) {
            handed.RemoveFile();
            m_state.FreeQueue();
            throw;
        }
        queue.splice(queue.end(), queue, position);
    } else {
        queue.push_back(std::move(message));
    }
    const bool saved = m_state.SaveQueue(m_log);
    if (!saved) {
        // Nothing ran since it became the last entry.
        handed.RemoveFile();
        queue.pop_back();
    }
    if (loadHere)
        m_state.FreeQueue();
    if (!saved)
        throw ccException(FormatResourceMessage(TextId::QueueFileNotWritten));
}

} // namespace kavrin
