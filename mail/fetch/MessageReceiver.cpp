#include "mail/fetch/MessageReceiver.h"

#include "core/ccException.h"
#include "mail/fetch/ReceivedPrefix.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/message/cMessage.h"

namespace kavrin {

void MessageReceiver::Received(std::string_view rawLine, int64_t octets)
{
    // An empty read is the socket noticing the close, not a line: the
    // failure text must still quote the last line the server did send.
    if (rawLine.empty())
        return;
    lastLine_.assign(rawLine);
    octets_ += octets;
}

void MessageReceiver::Store(std::string_view content)
{
    try {
        StoreLine(content);
    } catch (const ccException& e) {
        // The message file cannot take more (a full disk): the next
        // message would fare no better.
        throw SessionFailure(e.GetReason());
    }
}

void MessageReceiver::StoreLine(std::string_view content)
{
    if (first_) {
        first_ = false;
        if (NeedsReceivedPrefix(content)) {
            message_.AddText(FixFirstLine(content));
            return;
        }
    }
    // The mail's own text: the message stores it in transmission form.
    message_.AddText(content);
}

void MessageReceiver::CompleteEmpty()
{
    if (!first_)
        return;
    try {
        message_.ClearContent();
    } catch (const ccException& e) {
        throw SessionFailure(e.GetReason());
    }
}

} // namespace kavrin
