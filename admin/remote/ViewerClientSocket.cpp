// ViewerClientSocket: lines cut at CR, forwarded to the live log or queued.
#include "admin/remote/ViewerClientSocket.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "platform/pump/WinsockErrors.h"
#include "res/TextIds.h"

#include <algorithm>

namespace kavrin::adminui {
namespace {
constexpr int kChunk = 100000;
constexpr int kChunksPerNotification = 16;
// A stale answer arrives within this after its request on any working link.
constexpr int kSettleMs = 100;
} // namespace

void ViewerClientSocket::OnReceive(int /*error*/)
{
    std::string chunk(kChunk, '\0');
    for (int i = 0; i < kChunksPerNotification; ++i) {
        const int n = ReceiveFromTransport(chunk.data(), kChunk);
        if (n <= 0) {
            if (n == 0 || kavrin::GetLastSocketError() != kavrin::WSAEWOULDBLOCK)
                Close();
            return;
        }
        m_bDataArrived = true;
        TakeText(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        if (m_bClosed)
            return;
    }
}

void ViewerClientSocket::TakeText(std::string_view text)
{
    m_sPartial.append(text.substr(0, std::min(text.find('\0'), text.size())));
    std::size_t start = 0;
    for (std::size_t cr; (cr = m_sPartial.find('\r', start)) != std::string::npos;) {
        std::size_t end = cr + 1;
        if (end < m_sPartial.size() && m_sPartial[end] == '\n')
            ++end;
        std::string line = m_sPartial.substr(start, end - start);
        start = end;
        if (m_bForward) {
            if (m_pLog)
                m_pLog->WriteLogLine(line);
        } else {
            m_nQueuedBytes += line.size();
            m_Lines.push_back(std::move(line));
        }
    }
    m_sPartial.erase(0, start);
    if (m_sPartial.size() > kMaxPartialLine) {
        BreakSession("Line from the service longer than " + std::to_string(kMaxPartialLine)
                     + " bytes without CR; connection closed");
        Close();
    }
}

void ViewerClientSocket::DropStale(bool afterFailedTry)
{
    // A reply that comes late (after a try that failed its check) must not
    // be taken for the answer to the next request: let it arrive, drop it.
    if ((afterFailedTry || !m_Lines.empty()) && !m_bClosed)
        (void)TransportPump().PauseAndPump(kSettleMs);
    if (!m_bClosed)
        OnReceive(0);
    while (!m_Lines.empty())
        (void)TakeLine();
}

void ViewerClientSocket::Send(const std::string& command)
{
    if (m_bAbort)
        throw TransferCancelled();
    if (m_bClosed || !m_bConnected)
        throw ccException(FormatResourceMessage(TextId::ConnectionClosed));
    if (TransmitLine(command) < 0)
        throw ccException(FormatResourceMessage(TextId::ConnectionClosed));
}

std::string ViewerClientSocket::Reply(int timeoutSeconds)
{
    m_nTimeout = timeoutSeconds;
    std::string line = ReceiveLine();
    if (m_bAbort)
        throw TransferCancelled();
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace kavrin::adminui
