// cMessage::SendBody: the message file into an SMTP data transfer.
#include "mail/message/cMessage.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/message/MessageDataReader.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessagePause.h"
#include "net/NetworkWaits.h"
#include "net/ccAbstractSocket.h"
#include "net/ccStopwatch.h"
#include "platform/pump/MessagePump.h"

#include <mutex>

namespace {

constexpr int kMaxRetriesPerBlock = 100;
constexpr int kRetryPauseMs = 100;
constexpr int kPauseBeforeEndMs = 200;

// Bytes a line socket may hold for sending beyond what the network took:
// a mail of any size costs this much memory on its way out, not its size.
constexpr std::size_t kMaxOutputAhead = 256u << 10;

[[noreturn]] void FailStoppedReceiving(std::int64_t total)
{
    throw ccException(FormatResourceMessage(TextId::ExchangeStoppedReceiving, total));
}

// Waits while the socket holds more than kMaxOutputAhead for sending. A
// peer that takes nothing for as long as the retries of one block would
// wait fails the same way (text 214); one that takes its time but takes
// something is waited for.
void WaitForRoom(ccAbstractSocket& socket, std::int64_t total)
{
    ccStopwatch limit(static_cast<std::int64_t>(kMaxRetriesPerBlock) * kRetryPauseMs);
    std::size_t pending = socket.PendingOutput();
    while (pending > kMaxOutputAhead) {
        if (limit.IsExpired())
            FailStoppedReceiving(total);
        kavrin::ThrowIfNetworkWaitsEnded();
        // A network wait, not one of the design's pauses: it ends as soon
        // as the socket's write notification (or any event) came.
        (void)kavrin::ThisThreadPump().SleepAndPump(kRetryPauseMs);
        if (const std::size_t now = socket.PendingOutput(); now < pending) {
            pending = now;
            limit.Restart();
        }
    }
}

// Hands data to the socket, which takes it whole (what the network cannot
// take now it keeps) or not at all: a refusal (a socket error) is retried
// after a pause, up to 100 times.
void SendWhole(ccAbstractSocket& socket, std::string_view data, std::int64_t& total)
{
    WaitForRoom(socket, total);
    for (int retries = 0; socket.TransmitData(data) <= 0;) {
        if (++retries > kMaxRetriesPerBlock)
            FailStoppedReceiving(total);
        kavrin::MessageRetryWait(kRetryPauseMs);
    }
    total += static_cast<std::int64_t>(data.size());
}

} // namespace

void cMessage::SendBody(ccAbstractSocket& socket)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    FlushLines();
    // The data is the file as it is stored (see MailLines.h), in large
    // blocks straight from the read buffer: a file written through AddText
    // goes out byte for byte, an older file's lines mended on their way;
    // one received whole by this process is not looked at line by line
    // again. Nothing else is added before the end of the data: what
    // Exchange gets is the stored mail, byte for byte.
    using Lines = kavrin::MessageDataReader::Lines;
    auto reader =
        kavrin::MessageDataReader::OpenOrThrow(CheckedFileName(), m_bWrittenStored ? Lines::Stored : Lines::Unknown);
    std::int64_t total = 0;
    for (std::string_view block = reader.Next(); !block.empty(); block = reader.Next())
        SendWhole(socket, block, total);
    kavrin::MessageFixedPause(kPauseBeforeEndMs);
    // The end of the data must arrive whole like every block before it.
    SendWhole(socket, ".\r\n", total);
    socket.m_bReplyOwedDespiteStop = true;
}
