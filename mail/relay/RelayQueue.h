// RelayQueue: where the outgoing relay's listener hands over a message it
// has received completely (kind 1, envelope and text on disk). The queue
// that takes it is the service's one message queue; the relay client later
// sends what it finds there.
//
// Promise of Enqueue: when it returns, the message is in the queue and the
// queue file on disk names it, so the listener may confirm the mail to its
// sender. When it throws, nothing of the message is left: it is not queued
// and its file is gone, so no half-kept outgoing mail can come back later
// as a stray file (which the queue load would take for inbound mail).
#pragma once

#include <memory>

class cMessage;

namespace kavrin {

class RelayQueue {
public:
    virtual ~RelayQueue() = default;
    // Throws ccException with the reason when the message cannot be kept.
    virtual void Enqueue(std::unique_ptr<cMessage> message) = 0;
};

} // namespace kavrin
