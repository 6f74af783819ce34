#include "mail/delivery/SmtpReply.h"

#include "core/address/RemoveControlChars.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "net/ccAbstractSocket.h"

namespace kavrin::delivery {

std::string ReadSmtpReply(ccAbstractSocket& socket)
{
    std::string reply = socket.ReceiveResponse();
    std::string line = reply;
    std::size_t lines = 1;
    while (IsContinuationLine(line)) {
        line = socket.ReceiveResponse();
        if (line.empty())
            break; // aborted
        if (lines < kMaxReplyLines) {
            reply += line;
            ++lines;
        }
    }
    return reply;
}

std::string ReplyForLog(std::string_view reply)
{
    std::string text;
    while (!reply.empty()) {
        const auto lf = reply.find('\n');
        const std::string_view line = reply.substr(0, lf);
        reply.remove_prefix(lf == std::string_view::npos ? reply.size() : lf + 1);
        std::string clean = RemoveControlChars(line);
        if (clean.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += clean;
    }
    return text;
}

} // namespace kavrin::delivery
