// Messages that a receiver holds in memory before any queue has them (the
// relay listener's mail, from its MAIL command until the queue takes it):
// their files, still being written, belong to them. A queue load leaves
// such files alone instead of taking one in as a stray mail, which would
// turn a half-received outgoing mail into inbound mail.
// Used on the service thread only. A hold must end before its message goes.
#pragma once

#include <string>

class cMessage;

namespace kavrin {

class MessageHold {
public:
    explicit MessageHold(const cMessage& message);
    ~MessageHold();
    MessageHold(const MessageHold&) = delete;
    MessageHold& operator=(const MessageHold&) = delete;

private:
    const cMessage& m_message;
};

// Whether the file name is a held message's file (its ".msg" name, or that
// name with a suffix such as the one of a file still being received).
[[nodiscard]] bool IsHeldMessageFile(const std::string& fileName);

} // namespace kavrin
