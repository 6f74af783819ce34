#include "mail/fetch/MessageReceiver.h"

#include "core/archive/NoSpaceLeft.h"
#include "core/ccException.h"
#include "mail/fetch/ReceivedPrefix.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/message/MailLines.h"
#include "mail/message/cMessage.h"
#include "net/ReceivedLines.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

namespace {

// What a failure text quotes of the last line at most.
constexpr std::size_t kMaxQuotedLine = 1000;

// Where the last CR or LF of the text is, or npos.
std::size_t LastLineEnd(std::string_view text)
{
    const void* const cr = memrchr(text.data(), '\r', text.size());
    const void* const lf = memrchr(text.data(), '\n', text.size());
    const char* const last = std::max(static_cast<const char*>(cr), static_cast<const char*>(lf));
    return last ? static_cast<std::size_t>(last - text.data()) : std::string_view::npos;
}

} // namespace

void MessageReceiver::Received(std::string_view raw, int64_t octets)
{
    // An empty read is the socket noticing the close, not a line: the
    // failure text must still quote the last line the server did send.
    if (raw.empty())
        return;
    // The last line begins after the last CR LF before its own end. An LF
    // without a CR before it sends the search on to the last CR before it,
    // so a run of bare LFs or CRs is passed in one step, not byte by byte.
    std::size_t start = 0;
    for (std::size_t end = raw.size() - 1; end > 1;) {
        const void* lf = memrchr(raw.data(), '\n', end);
        if (!lf)
            break;
        const auto i = static_cast<std::size_t>(static_cast<const char*>(lf) - raw.data());
        if (i > 0 && raw[i - 1] == '\r') {
            start = i + 1;
            break;
        }
        // A CR LF further back has its CR at or before the last CR before i.
        const void* cr = memrchr(raw.data(), '\r', i);
        if (!cr)
            break;
        end = static_cast<std::size_t>(static_cast<const char*>(cr) - raw.data()) + 2;
    }
    raw.remove_prefix(start);
    m_lastLine.assign(raw.substr(0, std::min(raw.size(), kMaxQuotedLine)));
    m_octets += octets;
}

void MessageReceiver::Store(std::string_view content)
{
    StoreWith(content, false, nullptr);
}

void MessageReceiver::StoreLast(std::string_view content)
{
    StoreWith(content, true, nullptr);
}

void MessageReceiver::Store(std::string_view content, bool last, const mail_lines::StoredRun& storedAtStart)
{
    StoreWith(content, last, &storedAtStart);
}

void MessageReceiver::StoreWith(std::string_view content, bool last, const mail_lines::StoredRun* known)
{
    if (content.empty() || !m_noSpace.empty())
        return;
    try {
        mail_lines::StoredRun rest;
        if (m_first) {
            m_first = false;
            // The first line alone decides (a received line ends at CR LF).
            const std::size_t crlf = FindCrLf(content, 0);
            const std::size_t firstEnd = crlf == std::string_view::npos ? content.size() : crlf + 2;
            if (NeedsReceivedPrefix(content.substr(0, firstEnd))) {
                StoreText(FixFirstLine(content.substr(0, firstEnd)), false, nullptr);
                content.remove_prefix(firstEnd);
                if (content.empty())
                    return;
                // The stored lines known go on behind the first one, which
                // counts its CR LF as one byte.
                if (known && known->bytes > firstEnd) {
                    rest = {known->bytes - firstEnd, known->measure - (firstEnd - 1)};
                    known = &rest;
                } else {
                    known = nullptr;
                }
            }
        }
        StoreText(content, last, known);
    } catch (const NoSpaceLeft& e) {
        // The rest of the mail is read and dropped, so that the connection
        // stays in step; the session then stops fetching (NoSpaceText).
        m_noSpace = e.GetReason();
    } catch (const ccException& e) {
        // The message file cannot take more for another reason: the next
        // message would fare no better.
        throw SessionFailure(e.GetReason());
    }
}

void MessageReceiver::StoreText(std::string_view text, bool last, const mail_lines::StoredRun* known)
{
    if (!m_lineOpen && !m_crHeld && text.back() == '\n') {
        // Whole lines: the mail's own text, which the message stores in
        // transmission form.
        m_message.AddLines(text, last, known);
        return;
    }
    StorePieces(text);
}

void MessageReceiver::StorePieces(std::string_view text)
{
    if (m_crHeld) {
        m_crHeld = false;
        if (!text.empty() && text.front() == '\n')
            text.remove_prefix(1);
    }
    std::size_t pos = 0;
    if (m_lineOpen) {
        // The line an earlier piece began goes on up to its end.
        const std::size_t end = mail_lines::FindLineEnd(text, 0);
        if (end == std::string_view::npos) {
            if (!text.empty())
                m_message.AddLinePiece(text, false);
            return;
        }
        m_message.AddLinePiece(text.substr(0, end), true);
        m_lineOpen = false;
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
        else if (text[end] == '\r' && pos == text.size())
            m_crHeld = true;
    }
    // The whole lines behind it go to the message at once: a run of bare
    // line ends among them then costs no line's work each.
    const std::size_t lastEnd = LastLineEnd(text.substr(pos));
    if (lastEnd != std::string_view::npos) {
        const std::size_t linesEnd = pos + lastEnd + 1;
        m_message.AddText(text.substr(pos, linesEnd - pos));
        // A CR at the very end may be the first half of a CR LF.
        m_crHeld = linesEnd == text.size() && text.back() == '\r';
        pos = linesEnd;
    }
    if (pos < text.size()) {
        m_message.AddLinePiece(text.substr(pos), false);
        m_lineOpen = true;
    }
}

void MessageReceiver::Complete()
{
    if (!m_noSpace.empty())
        return;
    try {
        if (m_lineOpen) {
            m_message.AddLinePiece({}, true);
            m_lineOpen = false;
        }
        m_crHeld = false;
        if (m_first)
            m_message.ClearContent();
    } catch (const NoSpaceLeft& e) {
        m_noSpace = e.GetReason();
    } catch (const ccException& e) {
        throw SessionFailure(e.GetReason());
    }
}

} // namespace kavrin
