/*
 * Collects the lines of one SMTP reply into a single string and turns such a string into text for
 * the log. ReadSmtpReply limits the lines and the time of a series, and uses ReplyForLog to quote
 * the line at which it gave up.
 */
#include "mail/delivery/SmtpReply.h"

#include "core/FormatResourceMessage.h"
#include "core/address/RemoveControlChars.h"
#include "core/ccException.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "net/ccAbstractSocket.h"
#include "net/ccStopwatch.h"
#include "platform/signalsafe/LogSafeText.h"

namespace kavrin::delivery {

std::string ReadSmtpReply(ccAbstractSocket& socket)
{
    // One reply, however many lines it has, within the socket's time-out
    // and kMaxReplyLines: a server that sends continuation lines for ever,
    // fast or slowly, cannot hold the delivery.
    const ccStopwatch limit(static_cast<std::int64_t>(socket.m_nTimeout) * 1000);
    // The first line is read before any limit is tested; the stopwatch is looked at only between
    // lines, so a read begun just in time may end after it.
    std::string reply = socket.ReceiveResponse();
    std::size_t lastLine = 0; // where the line read last begins in the reply
    std::size_t lines = 1;
    // Only the newest line decides: after "250-A\r\n" the next line begins at 7, and "250 B" there
    // ends the reply.
    while (IsContinuationLine(std::string_view(reply).substr(lastLine))) {
        if (lines >= kMaxReplyLines) {
            throw ccException(FormatResourceMessage(TextId::ReplyTooManyLines, kMaxReplyLines,
                                                    ReplyForLog(std::string_view(reply).substr(lastLine))));
        }
        if (limit.IsExpired())
            throw ccException(FormatResourceMessage(TextId::ReplyTimeout));
        const std::string line = socket.ReceiveResponse();
        if (line.empty())
            break; // aborted
        lastLine = reply.size();
        reply += line;
        ++lines;
    }
    return reply;
}

std::string ReplyForLog(std::string_view reply)
{
    std::string text;
    while (!reply.empty()) {
        const auto lf = reply.find('\n');
        const std::string_view line = reply.substr(0, lf);
        // Without the case for a missing line feed, npos + 1 would wrap to 0, nothing would be
        // removed and the loop would not end.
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

std::string ReplyVisible(std::string_view reply)
{
    // The line feed goes first, because the carriage return is last only after that.
    if (!reply.empty() && reply.back() == '\n')
        reply.remove_suffix(1);
    if (!reply.empty() && reply.back() == '\r')
        reply.remove_suffix(1);
    return LogSafe(reply);
}

} // namespace kavrin::delivery
