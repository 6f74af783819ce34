// cMessage::SendBody: the message file's lines into an SMTP data transfer.
#include "mail/message/cMessage.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/message/MessageLineReader.h"
#include "mail/message/MailLines.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessagePause.h"
#include "net/LineSocketCore.h"
#include "net/ccAbstractSocket.h"
#include "net/ccStopwatch.h"
#include "platform/pump/MessagePump.h"

#include <mutex>

namespace {

constexpr int kMaxRetriesPerLine = 100;
constexpr int kRetryPauseMs = 100;
constexpr int kPauseBeforeEndMs = 200;
constexpr std::size_t kSendBlock = 64 * 1024;

// Bytes a line socket may hold for sending beyond what the network took:
// a mail of any size costs this much memory on its way out, not its size.
constexpr std::size_t kMaxOutputAhead = 256u << 10;

// Waits while the socket holds more than kMaxOutputAhead for sending. A
// peer that takes nothing for as long as the retries of one line would
// wait fails the same way (text 214); one that takes its time but takes
// something is waited for.
void WaitForRoom(ccAbstractSocket& socket, std::int64_t total)
{
    auto* const core = dynamic_cast<LineSocketCore*>(&socket);
    if (!core)
        return;
    ccStopwatch limit(static_cast<std::int64_t>(kMaxRetriesPerLine) * kRetryPauseMs);
    std::size_t pending = core->PendingOutput();
    while (pending > kMaxOutputAhead) {
        if (limit.IsExpired())
            throw ccException(FormatResourceMessage(TextId::ExchangeStoppedReceiving, total));
        // A network wait, not one of the design's pauses: it ends as soon
        // as the socket's write notification (or any event) came.
        (void)kavrin::ThisThreadPump().SleepAndPump(kRetryPauseMs);
        if (const std::size_t now = core->PendingOutput(); now < pending) {
            pending = now;
            limit.Restart();
        }
    }
}

// Sends data whole: a short send is followed by the rest after a pause,
// until one piece has been retried more than 100 times.
void SendWithRetries(ccAbstractSocket& socket, std::string data, std::int64_t& total)
{
    WaitForRoom(socket, total);
    int retries = 0;
    while (!data.empty()) {
        const int sent = socket.TransmitLine(data);
        if (sent > 0) {
            total += sent;
            if (static_cast<std::size_t>(sent) >= data.size())
                return;
            data.erase(0, static_cast<std::size_t>(sent));
        }
        if (++retries > kMaxRetriesPerLine)
            throw ccException(FormatResourceMessage(TextId::ExchangeStoppedReceiving, total));
        kavrin::MessageRetryWait(kRetryPauseMs);
    }
}

} // namespace

void cMessage::SendBody(ccAbstractSocket& socket)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    FlushLines();
    const std::string& name = CheckedFileName();
    auto reader = kavrin::MessageLineReader::OpenOrThrow(name);

    // The data is the file's lines as they are stored (see MailLines.h):
    // each comes from the reader without its LF and the one CR before it and
    // goes out with CR LF again; a bare LF (in a file not written here)
    // therefore goes out as CR LF, and AppendDataLine sees to a bare CR and
    // to a line that lacks its stuffing. Nothing else is added before the
    // end of the data: what Exchange gets is the stored mail, byte for byte.
    // The lines go out in blocks of about kSendBlock bytes: the same bytes
    // as one send per line, at a fraction of the system calls.
    std::int64_t total = 0;
    std::string line;
    std::string block;
    block.reserve(kSendBlock + 1024);
    while (reader.Next(line)) {
        kavrin::mail_lines::AppendDataLine(block, line);
        if (block.size() >= kSendBlock) {
            SendWithRetries(socket, std::move(block), total);
            block = std::string();
            block.reserve(kSendBlock + 1024);
        }
    }
    if (!block.empty())
        SendWithRetries(socket, std::move(block), total);
    kavrin::MessageFixedPause(kPauseBeforeEndMs);
    // The end of the data must arrive whole like every line before it.
    SendWithRetries(socket, ".\r\n", total);
}
