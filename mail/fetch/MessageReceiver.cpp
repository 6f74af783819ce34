#include "mail/fetch/MessageReceiver.h"

#include "core/ccException.h"
#include "mail/fetch/ReceivedPrefix.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/message/MailLines.h"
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
    m_lastLine.assign(raw.substr(0, std::min(raw.size(), kMaxQuotedLine)));
    m_octets += octets;
}

void MessageReceiver::Store(std::string_view content)
{
    if (content.empty())
        return;
    try {
        std::string fixed;
        if (m_first) {
            m_first = false;
            if (NeedsReceivedPrefix(content)) {
                fixed = FixFirstLine(content);
                content = fixed;
            }
        }
        if (!m_lineOpen && !m_crHeld && content.back() == '\n') {
            // A whole line: the mail's own text, which the message stores
            // in transmission form.
            m_message.AddText(content);
            return;
        }
        StorePieces(content);
    } catch (const ccException& e) {
        // The message file cannot take more (a full disk): the next
        // message would fare no better.
        throw SessionFailure(e.GetReason());
    }
}

void MessageReceiver::StorePieces(std::string_view text)
{
    if (m_crHeld) {
        m_crHeld = false;
        if (!text.empty() && text.front() == '\n')
            text.remove_prefix(1);
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = mail_lines::FindLineEnd(text, pos);
        if (end == std::string_view::npos)
            break;
        m_message.AddLinePiece(text.substr(pos, end - pos), true);
        m_lineOpen = false;
        pos = end + 1;
        if (text[end] == '\r') {
            if (pos == text.size())
                m_crHeld = true;
            else if (text[pos] == '\n')
                ++pos;
        }
    }
    if (pos < text.size()) {
        m_message.AddLinePiece(text.substr(pos), false);
        m_lineOpen = true;
    }
}

void MessageReceiver::Complete()
{
    try {
        if (m_lineOpen) {
            m_message.AddLinePiece({}, true);
            m_lineOpen = false;
        }
        m_crHeld = false;
        if (m_first)
            m_message.ClearContent();
    } catch (const ccException& e) {
        throw SessionFailure(e.GetReason());
    }
}

} // namespace kavrin
