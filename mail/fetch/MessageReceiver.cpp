#include "mail/fetch/MessageReceiver.h"

#include "mail/fetch/ReceivedPrefix.h"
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
    if (first_) {
        first_ = false;
        if (NeedsReceivedPrefix(content)) {
            message_.AddText(FixFirstLine(content));
            return;
        }
    }
    if (!content.empty() && content.front() == '.') {
        scratch_.resize(content.size() + 1);
        scratch_[0] = '.';
        content.copy(scratch_.data() + 1, content.size());
        message_.AddText(scratch_);
        return;
    }
    message_.AddText(content);
}

void MessageReceiver::CompleteEmpty()
{
    if (first_)
        message_.ClearContent();
}

} // namespace kavrin
