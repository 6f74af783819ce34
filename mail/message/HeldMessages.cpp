#include "mail/message/HeldMessages.h"

#include "mail/message/cMessage.h"

#include <algorithm>
#include <vector>

namespace kavrin {

namespace {

std::vector<const cMessage*>& Held()
{
    static std::vector<const cMessage*> held;
    return held;
}

} // namespace

MessageHold::MessageHold(const cMessage& message) : m_message(message)
{
    Held().push_back(&m_message);
}

MessageHold::~MessageHold()
{
    auto& held = Held();
    held.erase(std::remove(held.begin(), held.end(), &m_message), held.end());
}

bool IsHeldMessageFile(const std::string& fileName)
{
    // The name is read now: a new message may still change it when its
    // first file is made.
    return std::any_of(Held().begin(), Held().end(), [&](const cMessage* message) {
        const std::string name = message->GetFileName();
        return fileName.compare(0, name.size(), name) == 0
               && (fileName.size() == name.size() || fileName[name.size()] == '.');
    });
}

} // namespace kavrin
