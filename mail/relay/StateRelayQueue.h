// StateRelayQueue: the relay listener's queue in the service, which is the
// mail state's one message queue. While the queue is loaded (a cycle or a
// relay connection holds it in memory) a message is appended there and the
// queue saved at once. Otherwise only Messages.tmp holds the queue: it is
// loaded for the moment, the message appended, the queue saved and freed
// again. Nothing in between waits, so no cycle can load or write the queue
// meanwhile, and the file never loses what it held.
// Keeps the promise of RelayQueue: a message it cannot put on disk is taken
// out again, with its file.
#pragma once

#include "mail/MailLog.h"
#include "mail/relay/RelayQueue.h"

namespace kavrin {

class MailState;

class StateRelayQueue : public RelayQueue {
public:
    StateRelayQueue(MailState& state, MailLog log) : m_state(state), m_log(log) {}

    void Enqueue(std::unique_ptr<cMessage> message) override;

private:
    MailState& m_state;
    MailLog m_log;
};

} // namespace kavrin
