#include "mail/fetch/MessageReceiver.h"

#include "core/ccException.h"
#include "mail/fetch/ReceivedPrefix.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/message/cMessage.h"

#include <algorithm>

namespace kavrin {

namespace {

// What a failure text quotes of the last line at most.
constexpr std::size_t kMaxQuotedLine = 1000;

} // namespace

void MessageReceiver::Received(std::string_view raw, int64_t octets)
{
    // An empty read is the socket noticing the close, not a line: the
    // failure text must still quote the last line the server did send.
    if (raw.empty())
        return;
    lastLine_.assign(raw.substr(0, std::min(raw.size(), kMaxQuotedLine)));
    octets_ += octets;
}

void MessageReceiver::Store(std::string_view content)
{
    try {
        if (content.empty() || content.back() != '\n') {
            line_.append(content);
            return;
        }
        if (line_.empty()) {
            StoreLine(content);
            return;
        }
        line_.append(content);
        StoreLine(line_);
        line_.clear();
    } catch (const ccException& e) {
        // The message file cannot take more (a full disk): the next
        // message would fare no better.
        throw SessionFailure(e.GetReason());
    }
}

void MessageReceiver::StoreLine(std::string_view line)
{
    if (first_) {
        first_ = false;
        if (NeedsReceivedPrefix(line)) {
            message_.AddText(FixFirstLine(line));
            return;
        }
    }
    // The mail's own text: the message stores it in transmission form.
    message_.AddText(line);
}

void MessageReceiver::Complete()
{
    try {
        if (!line_.empty()) {
            StoreLine(line_);
            std::string().swap(line_);
        }
        if (first_)
            message_.ClearContent();
    } catch (const ccException& e) {
        throw SessionFailure(e.GetReason());
    }
}

} // namespace kavrin
