// cMessage::SendBody: the message file's lines into an SMTP data transfer.
#include "mail/message/cMessage.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/message/MessageLineReader.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessagePause.h"
#include "net/ccAbstractSocket.h"

#include <mutex>

namespace {

constexpr int kMaxRetriesPerLine = 100;
constexpr int kRetryPauseMs = 100;
constexpr int kPauseBeforeEndMs = 200;

// Sends data whole: a short send is followed by the rest after a pause,
// until one piece has been retried more than 100 times.
void SendWithRetries(ccAbstractSocket& socket, std::string data, std::int64_t& total)
{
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

    std::int64_t total = 0;
    std::string line;
    bool more = true;
    while (more) {
        // The read at the end of the file yields one more, empty line.
        more = reader.Next(line);
        if (!line.empty() && line.back() == '\r')
            line += '\n';
        else
            line += "\r\n";
        SendWithRetries(socket, std::move(line), total);
        line = std::string();
    }
    kavrin::MessageFixedPause(kPauseBeforeEndMs);
    // The end of the data must arrive whole like every line before it.
    SendWithRetries(socket, "\r\n", total);
    SendWithRetries(socket, ".\r\n", total);
}
