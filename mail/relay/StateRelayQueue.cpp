#include "mail/relay/StateRelayQueue.h"

#include "core/ccException.h"
#include "mail/message/cMessage.h"
#include "mail/state/MailState.h"

#include <iterator>

namespace kavrin {

void StateRelayQueue::Enqueue(std::unique_ptr<cMessage> message)
{
    MailState::Queue& queue = state_.m_queue;
    cMessage& handed = *message;
    const bool loadHere = !state_.IsQueueLoaded();
    if (loadHere) {
        // In the queue before the load, so that the load does not take its
        // file for a stray one; then behind what the file holds.
        queue.push_back(std::move(message));
        const auto position = std::prev(queue.end());
        try {
            state_.LoadQueue(log_);
        } catch (...) {
            handed.RemoveFile();
            state_.FreeQueue();
            throw;
        }
        queue.splice(queue.end(), queue, position);
    } else {
        queue.push_back(std::move(message));
    }
    const bool saved = state_.SaveQueue(log_);
    if (!saved) {
        // Nothing ran since it became the last entry.
        handed.RemoveFile();
        queue.pop_back();
    }
    if (loadHere)
        state_.FreeQueue();
    if (!saved)
        throw ccException("the message queue (Messages.tmp) could not be written");
}

} // namespace kavrin
