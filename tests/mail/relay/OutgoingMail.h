// An outgoing message as the relay listener makes it, for the tests of the
// relay's client, queue and wiring: kind 1, the envelope, and the text (CR
// LF lines, in transmission form) written to its file.
#pragma once

#include "mail/message/cMessage.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrin::test {

inline std::unique_ptr<cMessage> MakeOutgoing(const std::string& from, std::vector<std::string> recipients,
                                              const std::string& text)
{
    auto message = std::make_unique<cMessage>();
    message->m_nKind = 1;
    message->m_strEnvelopeFrom = from;
    message->m_listRecipients = std::move(recipients);
    message->AddText(text);
    message->FlushLines();
    return message;
}

} // namespace kavrin::test
