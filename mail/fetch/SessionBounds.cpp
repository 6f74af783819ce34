#include "mail/fetch/SessionBounds.h"

#include "core/FormatResourceMessage.h"
#include "mail/fetch/MailboxDialogue.h"
#include "mail/fetch/SessionFailure.h"
#include "net/LineSocketCore.h"
#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"

#include <algorithm>

namespace kavrin {

std::int64_t MessageByteBound(std::int64_t announced)
{
    return announced > 0 ? 2 * announced + kMessageMarginBytes : kMaxUnannouncedBytes;
}

std::string MessageTooLargeText(std::int64_t announced)
{
    return FormatResourceMessage(TextId::MessageLargerThanAnnounced, MessageByteBound(announced), announced);
}

void CheckKeptListing(const MailboxListing& listing, const char* what, std::size_t alsoKept)
{
    if (listing.entries.Bytes() + alsoKept > kMaxKeptListingBytes)
        throw SessionFailure(FormatResourceMessage(TextId::UniqueIdsTooLong, what, kMaxKeptListingBytes));
}

ReplyBudget::ReplyBudget(const char* what, std::size_t maxLines, std::size_t maxBytes)
    : m_what(what), m_maxLines(maxLines), m_maxBytes(maxBytes)
{
}

ReplyBudget::ReplyBudget(int whatTextId, std::size_t maxLines, std::size_t maxBytes)
    : m_whatTextId(whatTextId), m_maxLines(maxLines), m_maxBytes(maxBytes)
{
}

void ReplyBudget::Take(std::string_view line)
{
    ++m_lines;
    m_bytes += line.size();
    if (m_lines > m_maxLines || m_bytes > m_maxBytes) {
        const std::string what = m_what ? std::string(m_what) : FormatResourceMessage(m_whatTextId);
        throw SessionFailure(FormatResourceMessage(TextId::ReplyTooLong, what, m_maxLines, m_maxBytes));
    }
}

namespace {

int Ms(std::int64_t seconds)
{
    return static_cast<int>(std::min<std::int64_t>(seconds * 1000, 0x7FFFFFFF));
}

} // namespace

BoundedSocket::BoundedSocket(LineSocketCore& socket, int timeoutSeconds)
    : m_socket(socket), m_startMs(NowMs()), m_softMs(Ms(std::int64_t{kSessionTimeouts} * std::max(timeoutSeconds, 1))),
      m_hardMs(Ms(std::int64_t{kSessionTimeouts + 2} * std::max(timeoutSeconds, 1)))
{
    m_pLog = socket.m_pLog;
    m_nTimeout = socket.m_nTimeout;
    // A wait in progress at the hard limit ends at its next pass: the
    // pump's idle handler runs on every pass of every wait of this thread.
    MessagePump& pump = ThisThreadPump();
    m_previousIdle = pump.IdleHandler();
    pump.SetIdleHandler([this](long count) {
        if (count == 0 && PastHardLimit())
            m_socket.Abort();
        return m_previousIdle ? m_previousIdle(count) : false;
    });
}

BoundedSocket::~BoundedSocket()
{
    ThisThreadPump().SetIdleHandler(std::move(m_previousIdle));
}

void BoundedSocket::ListingComplete()
{
    m_listing = false;
    m_earnedMs = 0;
    m_startMs = NowMs();
}

bool BoundedSocket::PastSoftLimit() const
{
    return NowMs() - m_startMs >= m_softMs;
}

bool BoundedSocket::PastHardLimit() const
{
    return NowMs() - m_startMs >= m_hardMs + m_earnedMs;
}

void BoundedSocket::ThrowIfPastHardLimit() const
{
    if (!PastHardLimit())
        return;
    if (m_listing)
        throw SessionFailure(FormatResourceMessage(TextId::ListingTimeLimitPassed, (m_hardMs + m_earnedMs) / 1000,
                                                   kSessionTimeouts + 2, kListingMsPerLine));
    throw SessionFailure(FormatResourceMessage(TextId::SessionHardLimitPassed, m_hardMs / 1000, kSessionTimeouts + 2));
}

bool BoundedSocket::Create() { return m_socket.Create(); }

bool BoundedSocket::Create(unsigned port, int socketType, long eventMask, const char* localAddress)
{
    return m_socket.Create(port, socketType, eventMask, localAddress);
}

bool BoundedSocket::OpenConnection(const std::string& host, unsigned port)
{
    return m_socket.OpenConnection(host, port);
}

template <class Read>
auto BoundedSocket::Bounded(Read&& read)
{
    ThrowIfPastHardLimit();
    auto result = [&] {
        try {
            return read();
        } catch (const ccException&) {
            m_connectionLost = true;
            throw;
        }
    }();
    ThrowIfPastHardLimit();
    return result;
}

std::string BoundedSocket::ReceiveResponse()
{
    CountLine();
    return Bounded([this] { return m_socket.ReceiveResponse(); });
}

std::string BoundedSocket::ReceiveLine()
{
    std::string line;
    ReceiveLineInto(line);
    return line;
}

void BoundedSocket::ReceiveLineInto(std::string& line)
{
    // A line already received needs no wait. A mail's body comes as
    // hundreds of such lines, so the clock is looked at for one in every
    // kLinesPerClockLook of them, and around every read that may wait.
    constexpr unsigned kLinesPerClockLook = 64;
    CountLine();
    const bool buffered = m_socket.HasLine() && ++m_bufferedLines % kLinesPerClockLook != 0;
    if (!buffered)
        ThrowIfPastHardLimit();
    try {
        m_socket.ReceiveLineInto(line);
    } catch (const ccException&) {
        m_connectionLost = true;
        throw;
    }
    if (!buffered)
        ThrowIfPastHardLimit();
}

std::string_view BoundedSocket::PeekText()
{
    // One peek takes hundreds of lines: the clock is looked at around every one.
    return Bounded([this] { return m_socket.PeekText(); });
}

void BoundedSocket::TakeText(std::size_t used) { m_socket.TakeText(used); }

void BoundedSocket::ReadingMessageText(bool reading) { m_socket.ReadingMessageText(reading); }

bool BoundedSocket::DiscardPending()
{
    // Not the socket's own discard, which drops lines for as long as they
    // come: a server that never stops sending would hold the session there.
    for (std::size_t dropped = 0; m_socket.HasLine(); ++dropped) {
        if (dropped >= kMaxUntaggedLines)
            throw SessionFailure(FormatResourceMessage(TextId::TooManyUnaskedLines, kMaxUntaggedLines));
        ThrowIfPastHardLimit();
        (void)m_socket.ReceiveLine();
        (void)m_socket.PumpMessages(); // the thread's other sockets stay served
    }
    return false;
}

int BoundedSocket::TransmitLine(const std::string& line) { return m_socket.TransmitLine(line); }

int BoundedSocket::TransmitData(std::string_view data) { return m_socket.TransmitData(data); }

std::size_t BoundedSocket::PendingOutput() const { return m_socket.PendingOutput(); }

void BoundedSocket::Close() { m_socket.Close(); }

} // namespace kavrin
