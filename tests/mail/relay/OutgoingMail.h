// An outgoing message as the relay listener makes it, for the tests of the
// relay's client, queue and wiring: kind 1, the envelope, and the text (CR
// LF lines, in transmission form) written to its file.
#pragma once

#include "mail/message/MailLines.h"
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
    // The listener undoes the client's dot transparency before it adds a line.
    kavrin::mail_lines::CutLines(text, [&message](std::string_view line) {
        message->AddText(kavrin::mail_lines::MailTextOf(line));
    });
    message->FlushLines();
    return message;
}

} // namespace kavrin::test
