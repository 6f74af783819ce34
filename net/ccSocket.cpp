#include "net/ccSocket.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "net/LineSocketTexts.h"
#include "net/ReceivedLines.h"
#include "net/ccStopwatch.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace kavrin::linesocket;

constexpr int kReceiveChunk = 100000;
// A read notification takes at most this many chunks; the rest stays in the
// socket and is announced again, so a fast peer cannot flood memory.
constexpr int kChunksPerNotification = 64;
// Received lines that no reader has taken yet are capped: above the high
// mark the socket stops reading (the peer is held back by TCP itself) and
// reads again once readers brought the queue under the low mark. A mail
// arriving faster than its file is written thus never piles up in memory.
constexpr std::size_t kQueueHighMark = 1u << 20;
constexpr std::size_t kQueueLowMark = 256u << 10;
void Yield() { std::this_thread::yield(); }

} // namespace

ccSocket::ccSocket() = default;

ccSocket::~ccSocket()
{
    // The handle, if still open, is closed by the base.
}

bool ccSocket::Create()
{
    return kavrin::AsyncSocket::Create(0, SOCK_STREAM, kavrin::FD_ALL_EVENTS, nullptr);
}

bool ccSocket::Create(unsigned port, int socketType, long eventMask, const char* localAddress)
{
    return kavrin::AsyncSocket::Create(port, socketType, eventMask, localAddress);
}

// ---- Notifications ------------------------------------------------------------

void ccSocket::OnReceive(int /*error*/)
{
    thread_local std::string chunk(kReceiveChunk, '\0'); // no handler pumps while it is in use
    for (int i = 0; i < kChunksPerNotification; ++i) {
        if (m_nQueuedBytes >= kQueueHighMark) {
            // Not calling Receive leaves the read notification off until
            // TakeLine asks for more.
            m_bReceiveHeld = true;
            return;
        }
        const int n = Receive(chunk.data(), kReceiveChunk);
        if (n <= 0) {
            if (GetLastError() != kavrin::WSAEWOULDBLOCK)
                Close();
            return;
        }
        m_bDataArrived = true;
        CutLines(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
}

void ccSocket::CutLines(std::string_view chunk)
{
    std::lock_guard guard(m_Lock);
    m_nQueuedBytes += kavrin::CutReceivedLines(m_sPartial, chunk, m_Lines);
}

void ccSocket::OnSend(int /*error*/)
{
    m_bReadyToSend = true;
    FlushOutput();
}

void ccSocket::OnOutOfBandData(int /*error*/)
{
    if (m_pLog)
        m_pLog->WriteLogLine("On OutOfBandData\n");
}

void ccSocket::OnAccept(int /*error*/) {}

void ccSocket::OnConnect(int error)
{
    if (error != 0) {
        m_bClosed = true;
        m_bConnected = false;
    } else {
        m_bClosed = false;
        m_bConnected = true;
    }
}

void ccSocket::OnClose(int /*error*/)
{
    m_bClosed = true;
    if (m_pParent)
        m_pParent->OnChildClosed(this); // last action: the parent may delete this socket
}

void ccSocket::OnChildClosed(ccSocket* /*child*/) {}

void ccSocket::Close()
{
    if (!m_bClosed) {
        FlushOutput(); // a last chance for kept output that the peer can take now
        kavrin::AsyncSocket::Close();
    }
    m_bClosed = true;
    m_Output.Clear();
}

// ---- Sending ---------------------------------------------------------------------

void ccSocket::FlushOutput()
{
    m_Output.Flush([this](const char* data, int length) { return Send(data, length); });
}

int ccSocket::SendLine(const std::string& line)
{
    if (m_pLog && m_pLog->m_bTrace)
        LogLine(">" + line);
    if (m_bClosed)
        Fail(TextId::ConnectionClosed);
    const std::string text = line == "\n" ? std::string("\r\n") : line;
    m_bReadyToSend = false;
    return m_Output.SendWhole(text, [this](const char* data, int length) { return Send(data, length); });
}

int ccSocket::SendRaw(const char* buffer, int length)
{
    m_bReadyToSend = false;
    if (PendingOutput() > 0) {
        FlushOutput();
        if (PendingOutput() > 0) {
            // Kept line output must go first; the caller retries the buffer.
            kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
            Yield();
            return -1;
        }
    }
    const int n = Send(buffer, length);
    if (n < length)
        Yield();
    return n;
}

bool ccSocket::IsReadyToSend() { return m_bReadyToSend; }

// ---- Waiting -----------------------------------------------------------------------

void ccSocket::WaitPass()
{
    (void)Pump().WaitForMessage(kPassMs);
    PumpMessages();
}

bool ccSocket::PumpMessages() { return Pump().PumpMessages(); }

bool ccSocket::ConnectAndWait(const std::string& host, unsigned port)
{
    m_sPartial.clear();
    m_bClosed = false;
    if (!Connect(host.c_str(), port) && GetLastError() != kavrin::WSAEWOULDBLOCK)
        Fail(TextId::HostUnreachable);

    m_bWaiting = true;
    const ccStopwatch limit(static_cast<std::int64_t>(m_nTimeout) * 1000);
    while (!m_bConnected && !limit.IsExpired()) {
        WaitPass();
        // One pass may deliver the connect, the peer's data and its close
        // together: a connection that was made counts, and its lines wait
        // for the reader.
        if (m_bAbort || (m_bClosed && !m_bConnected)) {
            m_bWaiting = false;
            return false;
        }
    }
    m_bWaiting = false;
    if (!m_bConnected && limit.IsExpired())
        Fail(TextId::ConnectTimeout);
    return true;
}

void ccSocket::TraceReceived(const std::string& line)
{
    if (m_pLog && m_pLog->m_bTrace)
        m_pLog->WriteLogLine("<" + line);
}

std::string ccSocket::ReadLine()
{
    if (m_Lines.empty()) {
        if (m_bClosed && m_sPartial.empty())
            Fail(TextId::ConnectionClosed);
        WaitPass();
    }

    m_bWaiting = true;
    const ccStopwatch overall(static_cast<std::int64_t>(std::max(300, m_nTimeout)) * 1000);
    ccStopwatch inactivity(static_cast<std::int64_t>(m_nTimeout) * 1000);
    m_bDataArrived = false;
    while (m_Lines.empty() && !inactivity.IsExpired() && !overall.IsExpired()) {
        WaitPass();
        if (m_bAbort) {
            m_bWaiting = false;
            return "";
        }
        if (!m_bClosed)
            OnReceive(0); // in case a notification went astray
        if (m_bClosed && m_Lines.empty()) {
            m_bWaiting = false;
            std::string rest;
            rest.swap(m_sPartial);
            return rest;
        }
        if (m_bDataArrived && !m_bClosed) {
            m_bDataArrived = false;
            inactivity.Restart();
        }
    }
    m_bWaiting = false;
    if (inactivity.IsExpired() || m_Lines.empty())
        Fail(TextId::ReplyTimeout);

    std::string line = TakeLine();
    TraceReceived(line);
    return line;
}

std::string ccSocket::TakeLine()
{
    std::string line;
    {
        std::lock_guard guard(m_Lock);
        line = std::move(m_Lines.front());
        m_Lines.pop_front();
        m_nQueuedBytes -= std::min(m_nQueuedBytes, line.size());
    }
    ResumeReceiveIfDrained();
    return line;
}

void ccSocket::ResumeReceiveIfDrained()
{
    if (m_bReceiveHeld && m_nQueuedBytes < kQueueLowMark && !m_bClosed) {
        m_bReceiveHeld = false;
        OnReceive(0);
    }
}

std::string ccSocket::ReadResponse()
{
    if (m_Lines.empty() && m_bClosed)
        Fail(TextId::ConnectionClosed);

    const ccStopwatch limit(static_cast<std::int64_t>(m_nTimeout) * 1000);
    std::string line;
    do {
        m_bWaiting = true;
        while (m_Lines.empty() && !limit.IsExpired()) {
            PumpMessages();
            if (m_bAbort) {
                m_bWaiting = false;
                return "";
            }
            if (m_Lines.empty() && m_bClosed)
                Fail(TextId::ConnectionClosed);
            if (m_Lines.empty())
                (void)Pump().WaitForMessage(kPassMs);
        }
        m_bWaiting = false;
        if (limit.IsExpired())
            Fail(TextId::ReplyTimeout);
        line = TakeLine();
        line.erase(0, line.find_first_not_of(" \t\r\n\v\f")); // all of a blank line
        TraceReceived(line);
    } while (line.size() < 3 && !limit.IsExpired());
    return line;
}

std::string ccSocket::ReadAll()
{
    std::string all;
    {
        std::lock_guard guard(m_Lock);
        for (auto& line : m_Lines)
            all += line;
        m_Lines.clear();
        m_nQueuedBytes = 0;
    }
    all += m_sPartial;
    m_sPartial.clear();
    ResumeReceiveIfDrained();
    return all;
}

bool ccSocket::DiscardLines()
{
    while (HasLine()) {
        (void)ReadLine();
        // The pause between lines keeps the thread's other sockets served.
        (void)Pump().PauseAndPump(10);
    }
    return false;
}

bool ccSocket::HasLine() { return m_bConnected && !m_Lines.empty(); }

bool ccSocket::IsConnected()
{
    std::string address;
    unsigned port = 0;
    return m_hSocket != kInvalidSocket && GetPeerName(address, port);
}

void ccSocket::LogLine(const std::string& text)
{
    if (!m_pLog)
        return;
    if (!text.empty() && text.back() == '\n')
        m_pLog->WriteLogLine(text.substr(0, text.size() - 1));
    else
        m_pLog->WriteLogLine(text);
}
