// LineSocketCore: the line socket's receiving, sending, waits, trace, abort
// and session end, for any transport. The header says what it promises; the
// transport-specific parts live in ccSocket and ccSSLSocket.
#include "net/LineSocketCore.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "net/LineSocketTexts.h"
#include "net/NetworkWaits.h"
#include "net/ReceivedLines.h"
#include "net/ccStopwatch.h"
#include "platform/pump/MessagePump.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using namespace kavrin::linesocket;

// One receive notification takes at most this many chunks; the rest stays
// with the transport and is announced again, so a fast peer cannot keep the
// thread to itself.
constexpr int kChunksPerNotification = 64;
// Received lines that no reader has taken yet are capped: above the high
// mark the socket stops reading (the peer is held back by TCP itself) and
// reads again once readers brought the queue under the low mark. A mail
// arriving faster than its file is written thus never piles up in memory.
constexpr std::size_t kQueueHighMark = 256u << 10;
constexpr std::size_t kQueueLowMark = 64u << 10;

std::int64_t Ms(int seconds) { return static_cast<std::int64_t>(seconds) * 1000; }

// A line of a reply that more lines follow: three digits and a "-".
bool IsReplyContinuation(std::string_view line)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return line.size() >= 4 && digit(line[0]) && digit(line[1]) && digit(line[2]) && line[3] == '-';
}

std::string LongLineText()
{
    return FormatResourceMessage(TextId::PeerLineTooLong, LineSocketCore::kMaxPartialLine);
}

} // namespace

// Set while a wait runs, cleared however it ends.
class LineSocketCore::WaitingFlag {
public:
    explicit WaitingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~WaitingFlag() { m_flag = false; }
    WaitingFlag(const WaitingFlag&) = delete;
    WaitingFlag& operator=(const WaitingFlag&) = delete;

private:
    bool& m_flag;
};

// ---- Receiving -----------------------------------------------------------------

bool LineSocketCore::ReceiveAvailable()
{
    thread_local std::string chunk; // no handler pumps while it is in use
    if (!m_bTextInPlace)
        chunk.resize(static_cast<std::size_t>(m_rules.receiveChunk));
    for (int i = 0; i < kChunksPerNotification; ++i) {
        // Nor while a reader holds a view of the text, which an append
        // would move, nor past a flood of line ends (see FloodHeld).
        if (m_bTextPeeked || QueuedBytes() >= kQueueHighMark || FloodHeld()) {
            // Not receiving leaves the read notification off until
            // TakeLine asks for more.
            m_bReceiveHeld = true;
            return true;
        }
        // Text kept in place is received where it stays.
        char* const into = m_bTextInPlace ? m_Text.Room(static_cast<std::size_t>(m_rules.receiveChunk)) : chunk.data();
        const int n = ReceiveFromTransport(into, m_rules.receiveChunk);
        if (n <= 0)
            return kavrin::GetLastSocketError() == kavrin::WSAEWOULDBLOCK;
        m_bDataArrived = true;
        // A line too long for any reader fails at once; in pieces, line
        // ends that no piece may take stop the receiving (FloodHeld), and a
        // read that waits on them fails: by then the reader may be one of a
        // mail's text, whose content they are.
        bool tooLong = false;
        if (m_bTextInPlace) {
            m_Text.Added(static_cast<std::size_t>(n), m_bKeepNulBytes);
            tooLong = !m_bLongLinesInPieces && m_Text.RestBytes() > kMaxPartialLine;
        } else {
            CutLines(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
            if (m_bLongLinesInPieces && m_sPartial.size() >= kLinePieceBytes)
                (void)QueueLinePiece();
            tooLong = !m_bLongLinesInPieces && m_sPartial.size() > kMaxPartialLine;
        }
        if (tooLong) {
            BreakSession(LongLineText());
            Close();
            return true;
        }
        // Data that arrives meanwhile gets a notification of its own: the
        // receive armed it again.
        if (n < m_rules.receiveChunk && ShortReceiveTakesAll())
            return true;
    }
    return true;
}

bool LineSocketCore::QueueLinePiece()
{
    // A CR at the end may be the first half of the line's CR LF: it stays.
    // So does an LF: a piece that ended in one would look like a line's end
    // to a reader, which would take what follows for a line's start (a "."
    // there for the end of a mail).
    // In a mail's text only a last CR stays: what comes before it is content.
    if (m_bMessageText)
        return QueuePiece(m_sPartial.back() == '\r' ? m_sPartial.size() - 1 : m_sPartial.size());
    // The bytes looked at before are all CRs and LFs: only those that came
    // since are looked at, so a flood of them costs no rescans.
    const std::size_t from = std::min(m_nPartialEnding, m_sPartial.size());
    const std::size_t last = std::string_view(m_sPartial).substr(from).find_last_not_of("\r\n");
    if (last == std::string_view::npos) {
        m_nPartialEnding = m_sPartial.size();
        return false;
    }
    return QueuePiece(from + last + 1);
}

bool LineSocketCore::QueuePiece(std::size_t end)
{
    if (end == 0)
        return false;
    m_Lines.emplace_back(m_sPartial, 0, end);
    m_sPartial.erase(0, end);
    m_nQueuedBytes += end;
    m_nPartialEnding = m_sPartial.size();
    return true;
}

void LineSocketCore::CutLines(std::string_view chunk)
{
    if (m_bTextInPlace) {
        std::memcpy(m_Text.Room(chunk.size()), chunk.data(), chunk.size());
        m_Text.Added(chunk.size(), m_bKeepNulBytes);
        return;
    }
    const bool restBefore = !m_sPartial.empty();
    const std::size_t added =
        kavrin::CutReceivedLines(m_sPartial, chunk, m_Lines, m_bKeepNulBytes, &m_SpareLines, m_LineEnds);
    m_nQueuedBytes += added;
    // Without new lines the rest only grew at its end; else it is new.
    if (added > 0 || !restBefore)
        m_nPartialEnding = 0;
}

std::string_view LineSocketCore::AvailableText() const
{
    if (const std::string_view lines = m_Text.Lines(); !lines.empty())
        return lines;
    const std::string_view text = m_Text.Unread();
    if (!m_bLongLinesInPieces || text.size() < kLinePieceBytes)
        return {};
    // A CR at the end may be the first half of the line's CR LF: it stays.
    // So does an LF between mails: a piece that ended in one would look like
    // a line's end to a reader, which would take what follows for a line's
    // start. In a mail's text the reader knows better (a line begins after
    // CR LF only), and the CRs and LFs are content.
    return text.substr(0, m_bMessageText ? m_Text.ContentPieceBytes() : m_Text.PieceBytes());
}

void LineSocketCore::CutTextLine()
{
    const std::string_view text = AvailableText();
    if (text.empty())
        return;
    std::size_t end = text.size(); // a piece
    if (!m_Text.Lines().empty())
        end = kavrin::FindCrLf(text, 0) + 2;
    m_Lines.emplace_back(text.substr(0, end));
    m_nQueuedBytes += end;
    m_Text.Take(end);
}

bool LineSocketCore::Queued() const { return !m_Lines.empty() || (m_bTextInPlace && !AvailableText().empty()); }

std::size_t LineSocketCore::QueuedBytes() const
{
    if (!m_bTextInPlace)
        return m_nQueuedBytes;
    // In pieces, the rest after the whole lines counts as well: a long
    // line behind a few short ones must not grow unheld while those wait.
    if (m_bLongLinesInPieces)
        return m_nQueuedBytes + m_Text.Unread().size() - HeldBackBytes();
    return m_nQueuedBytes + AvailableText().size();
}

void LineSocketCore::ReadingMessageText(bool reading)
{
    m_bMessageText = reading;
    if (!reading)
        return;
    // What waits as a flood now goes on as content.
    if (!m_bTextInPlace && m_bLongLinesInPieces && m_sPartial.size() >= kLinePieceBytes)
        (void)QueueLinePiece();
    ResumeReceiveIfDrained();
}

bool LineSocketCore::FloodHeld() const
{
    if (!m_bLongLinesInPieces)
        return false;
    return (m_bTextInPlace ? HeldBackBytes() : m_sPartial.size()) > kMaxPartialLine;
}

void LineSocketCore::FailIfFlooded()
{
    if (FloodHeld())
        FailLongLine();
}

std::size_t LineSocketCore::HeldBackBytes() const
{
    if (m_bMessageText)
        return m_Text.Unread().size() - m_Text.ContentPieceBytes();
    return m_Text.EndingBytes();
}

bool LineSocketCore::HasRest() const
{
    return m_bTextInPlace ? !m_Text.Unread().empty() : !m_sPartial.empty();
}

void LineSocketCore::EndPeek()
{
    if (!m_bTextPeeked)
        return;
    m_bTextPeeked = false;
    ResumeReceiveIfDrained();
}

std::string_view LineSocketCore::PeekText()
{
    if (!m_bTextInPlace)
        return ccAbstractSocket::PeekText();
    EndPeek();
    if (!(Queued() && m_nTimeout > 0)) {
        switch (WaitForQueued()) {
        case WaitEnd::Aborted:
            return {};
        case WaitEnd::Closed:
            // The rest of a line the peer left at its close, as ReceiveLine
            // hands it out ("" when there is none).
            m_bTextPeeked = true;
            return m_Text.Unread();
        case WaitEnd::Queued:
            break;
        }
    }
    m_bTextPeeked = true;
    if (!m_Lines.empty())
        return m_Lines.front(); // cut already by a line read's look
    return AvailableText();
}

void LineSocketCore::TakeText(std::size_t used)
{
    if (!m_bTextInPlace) {
        ccAbstractSocket::TakeText(used);
        return;
    }
    if (!m_Lines.empty()) {
        std::string& front = m_Lines.front();
        used = std::min(used, front.size());
        TraceReceivedText(std::string_view(front).substr(0, used));
        m_nQueuedBytes -= std::min(m_nQueuedBytes, used);
        if (used == front.size())
            m_Lines.pop_front();
        else
            front.erase(0, used);
    } else {
        TraceReceivedText(m_Text.Unread().substr(0, used));
        m_Text.Take(used);
    }
    EndPeek();
    ResumeReceiveIfDrained();
}

std::string LineSocketCore::TakeLine()
{
    std::string line;
    TakeLineInto(line);
    return line;
}

void LineSocketCore::TakeLineInto(std::string& line)
{
    if (m_Lines.empty())
        CutTextLine();
    line.swap(m_Lines.front());
    std::string& old = m_Lines.front();
    if (old.capacity() > std::string().capacity() && old.capacity() <= kMaxSpareCapacity
        && m_SpareLines.size() < kMaxSpareLines)
        m_SpareLines.push_back(std::move(old));
    m_Lines.pop_front();
    m_nQueuedBytes -= std::min(m_nQueuedBytes, line.size());
    ResumeReceiveIfDrained();
}

void LineSocketCore::ResumeReceiveIfDrained()
{
    if (m_bReceiveHeld && !m_bTextPeeked && QueuedBytes() < kQueueLowMark && !FloodHeld() && !m_bClosed) {
        m_bReceiveHeld = false;
        PollReceive();
    }
}

std::string LineSocketCore::ReadAll()
{
    m_bTextPeeked = false;
    std::string all;
    for (auto& line : m_Lines)
        all += line;
    m_Lines.clear();
    m_nQueuedBytes = 0;
    all += m_sPartial;
    m_sPartial.clear();
    all += m_Text.Unread();
    m_Text.Clear();
    ResumeReceiveIfDrained();
    return all;
}

bool LineSocketCore::HasLine() { return m_bConnected && Queued(); }

// ---- Sending -------------------------------------------------------------------

int LineSocketCore::TransmitLine(const std::string& line)
{
    TraceSent(line);
    // "\n" alone is a line end of its own.
    return SendWhole(line == "\n" ? std::string_view("\r\n") : std::string_view(line));
}

int LineSocketCore::TransmitData(std::string_view data)
{
    TraceSent(data);
    return SendWhole(data);
}

int LineSocketCore::SendWhole(std::string_view data)
{
    ThrowIfBroken();
    if (m_bClosed)
        Fail(TextId::ConnectionClosed);
    m_bReadyToSend = false;
    return m_Output.SendWhole(data, [this](const char* bytes, int length) { return SendToTransport(bytes, length); });
}

int LineSocketCore::SendRaw(const char* buffer, int length)
{
    m_bReadyToSend = false;
    if (PendingOutput() > 0) {
        FlushOutput();
        if (PendingOutput() > 0) {
            // Kept line output must go first; the caller retries the buffer.
            kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
            std::this_thread::yield();
            return -1;
        }
    }
    const int n = SendToTransport(buffer, length);
    if (n < length)
        std::this_thread::yield();
    return n;
}

void LineSocketCore::FlushOutput()
{
    m_Output.Flush([this](const char* data, int length) { return SendToTransport(data, length); });
}

void LineSocketCore::OnReadyToSend()
{
    m_bReadyToSend = true;
    FlushOutput();
}

bool LineSocketCore::IsReadyToSend() { return m_bReadyToSend; }

// ---- Connection and its end ----------------------------------------------------

void LineSocketCore::NoteConnectTarget(const std::string& host, unsigned port)
{
    m_connect = {host, port, 0, false, m_nTimeout};
}

void LineSocketCore::BeginConnect()
{
    m_sPartial.clear();
    m_Text.Clear();
    m_bClosed = false;
}

bool LineSocketCore::WaitForConnection()
{
    WaitingFlag waiting(m_bWaiting);
    const ccStopwatch limit(Ms(m_nTimeout));
    while (!m_bConnected && !limit.IsExpired()) {
        kavrin::ThrowIfNetworkWaitsEnded();
        WaitPass();
        // One pass may deliver the connect, the peer's data and its close
        // together: a connection that was made counts, and its lines wait
        // for the reader.
        if (m_bAbort || (m_bClosed && !m_bConnected))
            return false;
    }
    if (!m_bConnected && limit.IsExpired()) {
        m_connect.timedOut = true;
        Fail(TextId::ConnectTimeout);
    }
    return true;
}

void LineSocketCore::EndConnection()
{
    if (!m_bClosed)
        FlushOutput(); // a last chance for kept output that the peer can take now
    CloseTransport();
    m_bClosed = true;
    m_Output.Clear();
}

void LineSocketCore::BreakSession(std::string reason)
{
    if (IsBroken())
        return;
    m_sFailure = std::move(reason);
    // The rest of the line that broke the bound is of no use to anyone.
    std::string().swap(m_sPartial);
    m_Text.Release();
    LogLine(m_sFailure);
}

void LineSocketCore::FailLongLine()
{
    BreakSession(LongLineText());
    Close();
    ThrowIfBroken();
    throw ccException(LongLineText()); // not reached: the session is broken
}

void LineSocketCore::ThrowIfBroken()
{
    if (IsBroken())
        throw ccException(m_sFailure);
}

// ---- Waiting -------------------------------------------------------------------

void LineSocketCore::WaitPass() { (void)TransportPump().SleepAndPump(kPassMs); }

bool LineSocketCore::PumpMessages() { return TransportPump().PumpMessages(); }

bool LineSocketCore::CloseIsFinal(int& closedPasses) const { return ++closedPasses > m_rules.closeGracePasses; }

LineSocketCore::WaitEnd LineSocketCore::WaitForQueued()
{
    if (!Queued()) {
        ThrowIfBroken();
        FailIfFlooded();
        if (m_bClosed && m_rules.restOnClose && !HasRest())
            Fail(TextId::ConnectionClosed);
        WaitPass();
    }

    WaitingFlag waiting(m_bWaiting);
    // The inactivity limit bounds the silence between chunks, the
    // overall one a line that trickles in without ever completing.
    const ccStopwatch overall(Ms(m_rules.rearmOnData ? std::max(300, m_nTimeout) : m_nTimeout));
    ccStopwatch inactivity(Ms(m_nTimeout));
    m_bDataArrived = false;
    int closedPasses = 0;
    while (!Queued() && !inactivity.IsExpired() && !overall.IsExpired()) {
        kavrin::ThrowIfNetworkWaitsEnded();
        WaitPass();
        if (m_bAbort)
            return WaitEnd::Aborted;
        if (!m_bClosed || m_rules.closeGracePasses > 0)
            PollReceive();
        if (!Queued()) {
            ThrowIfBroken();
            FailIfFlooded();
            if (m_bClosed && CloseIsFinal(closedPasses)) {
                if (!m_rules.restOnClose)
                    Fail(TextId::ConnectionClosed);
                return WaitEnd::Closed;
            }
        }
        if (m_bDataArrived && !m_bClosed) {
            m_bDataArrived = false;
            if (m_rules.rearmOnData)
                inactivity.Restart();
        }
    }
    if (inactivity.IsExpired() || !Queued())
        Fail(TextId::ReplyTimeout);
    return WaitEnd::Queued;
}

std::string LineSocketCore::ReceiveLine()
{
    EndPeek();
    // A line already here needs no wait and so no deadlines: a mail's body
    // comes out of one receive as hundreds of lines, and reading the clock
    // for each of them cost more than cutting them.
    if (Queued() && m_nTimeout > 0)
        return TakeTracedLine();
    switch (WaitForQueued()) {
    case WaitEnd::Aborted:
        return "";
    case WaitEnd::Closed: {
        std::string rest;
        if (m_bTextInPlace) {
            rest.assign(m_Text.Unread());
            m_Text.Clear();
        } else {
            rest.swap(m_sPartial);
        }
        return rest;
    }
    case WaitEnd::Queued:
        break;
    }
    return TakeTracedLine();
}

void LineSocketCore::ReceiveLineInto(std::string& line)
{
    EndPeek();
    if (!Queued() || m_nTimeout <= 0) {
        line = ReceiveLine();
        return;
    }
    // As the fast way of ReceiveLine, with the caller's old buffer kept.
    TakeLineInto(line);
    TraceReceived(line);
}

std::string LineSocketCore::TakeTracedLine()
{
    std::string line = TakeLine();
    TraceReceived(line);
    return line;
}

std::string LineSocketCore::ReceiveResponse()
{
    EndPeek();
    ThrowIfBroken();
    if (!Queued())
        FailIfFlooded();
    if (m_bClosed && (!Queued() || m_rules.closedRefusesQueuedReplies))
        Fail(TextId::ConnectionClosed);

    // One limit for the whole call; arriving data does not re-arm it.
    const ccStopwatch limit(Ms(m_nTimeout));
    std::string line;
    do {
        {
            WaitingFlag waiting(m_bWaiting);
            int closedPasses = 0;
            // A reply follows a command: waiting first spares the look that
            // would find nothing yet. The wait ends at the first event.
            if (!Queued() && !m_bClosed)
                (void)TransportPump().WaitForMessage(kPassMs);
            while (!Queued() && !limit.IsExpired()) {
                if (!m_bReplyOwedDespiteStop)
                    kavrin::ThrowIfNetworkWaitsEnded();
                PumpMessages();
                if (m_bAbort)
                    return "";
                if (!Queued()) {
                    ThrowIfBroken();
                    FailIfFlooded();
                    if (m_bClosed && CloseIsFinal(closedPasses))
                        Fail(TextId::ConnectionClosed);
                    (void)TransportPump().WaitForMessage(kPassMs);
                }
            }
        }
        if (limit.IsExpired())
            Fail(TextId::ReplyTimeout);
        line = TakeLine();
        if (kavrin::IsLinePiece(line))
            FailLongLine(); // no reply is that long
        line.erase(0, line.find_first_not_of(" \t\r\n\v\f")); // all of a blank line
        TraceReceived(line);
    } while (line.size() < 3 && !limit.IsExpired());
    // A reply of several lines ("250-..." up to "250 ...") is owed to its
    // last line: Exchange has the mail once it sent the first.
    if (!IsReplyContinuation(line))
        m_bReplyOwedDespiteStop = false;
    return line;
}

bool LineSocketCore::DiscardPending()
{
    EndPeek();
    while (HasLine()) {
        (void)ReceiveLine();
        if (m_rules.discardPauseMs > 0)
            (void)TransportPump().PauseAndPump(m_rules.discardPauseMs);
    }
    return false;
}

// ---- Trace ---------------------------------------------------------------------

void LineSocketCore::TraceReceived(const std::string& line)
{
    if (m_pLog && m_pLog->m_bTrace)
        m_pLog->WriteLogLine("<" + line);
}

void LineSocketCore::TraceReceivedText(std::string_view text)
{
    if (!m_pLog || !m_pLog->m_bTrace)
        return;
    // Line by line, as the lines would have been read one at a time.
    while (!text.empty()) {
        const std::size_t crlf = kavrin::FindCrLf(text, 0);
        const std::size_t end = crlf == std::string_view::npos ? text.size() : crlf + 2;
        TraceReceived(std::string(text.substr(0, end)));
        text.remove_prefix(end);
    }
}

void LineSocketCore::TraceSent(std::string_view text)
{
    if (m_pLog && m_pLog->m_bTrace)
        LogLine(">" + std::string(text));
}

void LineSocketCore::LogLine(const std::string& text)
{
    if (!m_pLog)
        return;
    if (!text.empty() && text.back() == '\n')
        m_pLog->WriteLogLine(text.substr(0, text.size() - 1));
    else
        m_pLog->WriteLogLine(text);
}
