#include "mail/fetch/SessionBounds.h"

#include "core/FormatText.h"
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
    return FormatText("The server sent more than %d bytes for a message it announced with %d bytes",
                      MessageByteBound(announced), announced);
}

void CheckKeptIds(const MailboxListing& listing, const char* what)
{
    if (listing.entries.IdBytes() > kMaxKeptIdBytes)
        throw SessionFailure(FormatText("The server's %s named unique ids of more than %d bytes", what, kMaxKeptIdBytes));
}

ReplyBudget::ReplyBudget(std::string what, std::size_t maxLines, std::size_t maxBytes)
    : what_(std::move(what)), maxLines_(maxLines), maxBytes_(maxBytes)
{
}

void ReplyBudget::Take(std::string_view line)
{
    ++lines_;
    bytes_ += line.size();
    if (lines_ > maxLines_ || bytes_ > maxBytes_)
        throw SessionFailure(FormatText("The server's %s passed %d lines or %d bytes", what_, maxLines_, maxBytes_));
}

namespace {

int Ms(std::int64_t seconds)
{
    return static_cast<int>(std::min<std::int64_t>(seconds * 1000, 0x7FFFFFFF));
}

} // namespace

BoundedSocket::BoundedSocket(LineSocketCore& socket, int timeoutSeconds)
    : socket_(socket), startMs_(NowMs()), softMs_(Ms(std::int64_t{kSessionTimeouts} * std::max(timeoutSeconds, 1))),
      hardMs_(Ms(std::int64_t{kSessionTimeouts + 2} * std::max(timeoutSeconds, 1)))
{
    m_pLog = socket.m_pLog;
    m_nTimeout = socket.m_nTimeout;
    // A wait in progress at the hard limit ends at its next pass: the
    // pump's idle handler runs on every pass of every wait of this thread.
    MessagePump& pump = ThisThreadPump();
    previousIdle_ = pump.IdleHandler();
    pump.SetIdleHandler([this](long count) {
        if (count == 0 && PastHardLimit())
            socket_.Abort();
        return previousIdle_ ? previousIdle_(count) : false;
    });
}

BoundedSocket::~BoundedSocket()
{
    ThisThreadPump().SetIdleHandler(std::move(previousIdle_));
}

bool BoundedSocket::PastSoftLimit() const
{
    return NowMs() - startMs_ >= softMs_;
}

bool BoundedSocket::PastHardLimit() const
{
    return NowMs() - startMs_ >= hardMs_;
}

void BoundedSocket::ThrowIfPastHardLimit() const
{
    if (PastHardLimit())
        throw SessionFailure(FormatText("The session passed its time limit of %d seconds (%d times the time-out)",
                                        hardMs_ / 1000, kSessionTimeouts + 2));
}

bool BoundedSocket::Create() { return socket_.Create(); }

bool BoundedSocket::Create(unsigned port, int socketType, long eventMask, const char* localAddress)
{
    return socket_.Create(port, socketType, eventMask, localAddress);
}

bool BoundedSocket::OpenConnection(const std::string& host, unsigned port)
{
    return socket_.OpenConnection(host, port);
}

std::string BoundedSocket::ReceiveResponse()
{
    ThrowIfPastHardLimit();
    std::string line;
    try {
        line = socket_.ReceiveResponse();
    } catch (const ccException&) {
        connectionLost_ = true;
        throw;
    }
    ThrowIfPastHardLimit();
    return line;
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
    const bool buffered = socket_.HasLine() && ++bufferedLines_ % kLinesPerClockLook != 0;
    if (!buffered)
        ThrowIfPastHardLimit();
    try {
        socket_.ReceiveLineInto(line);
    } catch (const ccException&) {
        connectionLost_ = true;
        throw;
    }
    if (!buffered)
        ThrowIfPastHardLimit();
}

bool BoundedSocket::DiscardPending()
{
    // Not the socket's own discard, which drops lines for as long as they
    // come: a server that never stops sending would hold the session there.
    for (std::size_t dropped = 0; socket_.HasLine(); ++dropped) {
        if (dropped >= kMaxUntaggedLines)
            throw SessionFailure(FormatText("The server sent more than %d lines that no command asked for",
                                            kMaxUntaggedLines));
        ThrowIfPastHardLimit();
        (void)socket_.ReceiveLine();
        (void)socket_.PumpMessages(); // the thread's other sockets stay served
    }
    return false;
}

int BoundedSocket::TransmitLine(const std::string& line) { return socket_.TransmitLine(line); }

int BoundedSocket::TransmitData(std::string_view data) { return socket_.TransmitData(data); }

std::size_t BoundedSocket::PendingOutput() const { return socket_.PendingOutput(); }

void BoundedSocket::Close() { socket_.Close(); }

} // namespace kavrin
