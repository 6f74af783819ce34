#include "net/ccSSLSocket.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/LineSocketTexts.h"
#include "net/ReceivedLines.h"
#include "net/ccStopwatch.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace {

using namespace kavrin::linesocket;

constexpr int kReceiveChunk = 4096;
// Passes a read waits after a close for data still on its way up the chain.
constexpr int kClosePasses = 50;

std::string TlsStartFailure(int result)
{
    if (result == kavrin::tls::kLibrariesMissing || result == kavrin::tls::kLibrariesInitFailed)
        return kavrin::tls::OpenSslLibraries::LastFailure();
    return "the TLS session could not be set up";
}

} // namespace

ccSSLSocket::ccSSLSocket() : m_pSslLayer(std::make_unique<CAsyncSslSocketLayer>())
{
    AttachLayer(m_pSslLayer.get());
}

ccSSLSocket::~ccSSLSocket()
{
    // The chain goes before the layer it points to.
    CAsyncSocketEx::Close();
    m_pSslLayer.reset();
}

int ccSSLSocket::StartTls()
{
    m_nTlsStart = m_pSslLayer->StartSslSession(true, nullptr);
    return m_nTlsStart;
}

bool ccSSLSocket::Create()
{
    return Create(0, SOCK_STREAM, kavrin::FD_ALL_EVENTS, nullptr);
}

bool ccSSLSocket::Create(unsigned port, int socketType, long eventMask, const char* localAddress)
{
    // A failed earlier attempt closed the socket, which forgets the chain.
    if (!m_pTopLayer && GetSocketHandle() == kInvalidSocket)
        AttachLayer(m_pSslLayer.get());
    const bool created = CAsyncSocketEx::Create(port, socketType, eventMask, localAddress);
    const int error = kavrin::GetLastSocketError();
    if (created)
        StartTls();
    kavrin::SetLastSocketError(error);
    return created;
}

bool ccSSLSocket::OpenConnection(const std::string& host, unsigned port)
{
    m_bConnectFailed = false;
    m_nConnectError = 0;
    // Never a byte in plain text: without a running TLS session there is no
    // connection at all.
    if (m_pTopLayer != m_pSslLayer.get() || (!m_pSslLayer->IsEncrypting() && StartTls() != 0)) {
        const std::string reason = m_pTopLayer != m_pSslLayer.get() ? "the socket could not be created"
                                                                     : TlsStartFailure(m_nTlsStart);
        const std::string text = FormatText("SSL/TLS-Verbindung zu %s:%u nicht möglich (%s); "
                                            "ohne Verschlüsselung wird nicht verbunden.",
                                            host, port, reason);
        LogLine(text);
        throw ccException(text);
    }
    const bool started = CAsyncSocketEx::Connect(host.c_str(), port);
    if (!started && kavrin::GetLastSocketError() != kavrin::WSAEWOULDBLOCK) {
        // Refused at once, or a name that does not resolve: the first read
        // reports it without waiting.
        m_bConnectFailed = true;
        m_nConnectError = kavrin::GetLastSocketError();
    } else {
        StartTls(); // nothing to do while the session of Create is in place
    }
    return started;
}

void ccSSLSocket::OnConnect(int nErrorCode)
{
    if (nErrorCode != 0) {
        m_bConnectFailed = true;
        m_nConnectError = nErrorCode;
        m_bConnected = false;
        return;
    }
    m_bConnected = true;
    m_bClosed = false;
}

void ccSSLSocket::OnClose(int nErrorCode)
{
    (void)nErrorCode;
    m_bClosed = true;
}

void ccSSLSocket::OnReceive(int nErrorCode)
{
    if (nErrorCode != 0) {
        CAsyncSocketEx::Close();
        m_bClosed = true; // the reads report it instead of waiting for their limit
        return;
    }
    char buffer[kReceiveChunk];
    for (;;) {
        const int received = Receive(buffer, sizeof buffer);
        if (received <= 0)
            break;
        std::lock_guard lock(m_Lock);
        kavrin::CutReceivedLines(m_sPartial, std::string_view(buffer, static_cast<std::size_t>(received)), m_Lines);
    }
}

int ccSSLSocket::OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t parameter1, intptr_t parameter2)
{
    if (layer != m_pSslLayer.get() || type != CAsyncSocketExLayer::kLayerSpecific)
        return 1;
    switch (parameter1) {
    case TLS_EVENT_CHECK_CERTIFICATE: {
        // Every certificate is accepted; the record is read as the layer
        // expects its owner to, and not kept.
        SslCertificateInfo info;
        m_pSslLayer->GetPeerCertificateInfo(info);
        return 1;
    }
    case TLS_EVENT_ERROR_TEXT:
        if (parameter2) {
            if (!m_sTlsErrors.empty())
                m_sTlsErrors += "; ";
            m_sTlsErrors += reinterpret_cast<const char*>(parameter2);
        }
        return 1;
    case TLS_EVENT_FAILED:
        // The engine's own error texts may still follow; the failure is
        // logged once with all of them when a read or send notices it.
        m_bTlsFailed = true;
        return 1;
    default:
        return 1;
    }
}

void ccSSLSocket::ThrowIfBroken()
{
    if (m_bTlsFailed) {
        if (m_sTlsFailure.empty()) {
            m_sTlsFailure = FormatText("SSL/TLS-Fehler: %s",
                                       m_sTlsErrors.empty() ? std::string("Verbindung abgebrochen") : m_sTlsErrors);
            LogLine(m_sTlsFailure);
        }
        throw ccException(m_sTlsFailure);
    }
    if (m_bConnectFailed)
        Fail(TextId::HostUnreachable);
}

void ccSSLSocket::EndWaitIfBroken()
{
    try {
        ThrowIfBroken();
    } catch (...) {
        m_bWaiting = false;
        throw;
    }
}

bool ccSSLSocket::LineQueued()
{
    std::lock_guard lock(m_Lock);
    return !m_Lines.empty();
}

std::string ccSSLSocket::TakeLine()
{
    std::lock_guard lock(m_Lock);
    std::string line = std::move(m_Lines.front());
    m_Lines.pop_front();
    return line;
}

void ccSSLSocket::Trace(const std::string& prefix, const std::string& text)
{
    if (m_pLog && m_pLog->m_bTrace)
        m_pLog->WriteLogLine(prefix + text);
}

std::string ccSSLSocket::ReadLine()
{
    if (!LineQueued())
        Pump().SleepAndPump(kPassMs);
    m_bWaiting = true;
    const ccStopwatch limit(static_cast<std::int64_t>(m_nTimeout) * 1000);
    int passes = 0;
    while (!LineQueued() && !limit.IsExpired()) {
        Pump().SleepAndPump(kPassMs);
        if (m_bAbort) {
            m_bWaiting = false;
            return "";
        }
        if (!LineQueued())
            EndWaitIfBroken();
        if (passes > kClosePasses && m_bClosed) {
            m_bWaiting = false;
            Fail(TextId::ConnectionClosed);
        }
        OnReceive(0); // in case a notification was missed
        ++passes;
    }
    m_bWaiting = false;
    if (limit.IsExpired())
        Fail(TextId::ReplyTimeout);
    std::string line = TakeLine();
    Trace("<", line);
    return line;
}

std::string ccSSLSocket::ReadResponse()
{
    ThrowIfBroken();
    if (m_bClosed)
        Fail(TextId::ConnectionClosed);
    const ccStopwatch limit(static_cast<std::int64_t>(m_nTimeout) * 1000);
    std::string line;
    do {
        m_bWaiting = true;
        int closedPasses = 0;
        while (!LineQueued() && !limit.IsExpired()) {
            PumpMessages();
            if (m_bAbort) {
                m_bWaiting = false;
                return "";
            }
            if (!LineQueued()) {
                EndWaitIfBroken();
                // A close is final once the chain had time to deliver what
                // it decrypted before it.
                if (m_bClosed && ++closedPasses > kClosePasses) {
                    m_bWaiting = false;
                    Fail(TextId::ConnectionClosed);
                }
                Pump().SleepAndPump(kPassMs);
            }
        }
        m_bWaiting = false;
        if (limit.IsExpired())
            Fail(TextId::ReplyTimeout);
        line = TakeLine();
        const auto first = std::find_if(line.begin(), line.end(), [](char c) {
            return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f');
        });
        line.erase(line.begin(), first);
        Trace("<", line);
    } while (line.size() < 3 && !limit.IsExpired());
    return line;
}

int ccSSLSocket::SendLine(const std::string& line)
{
    if (m_pLog && m_pLog->m_bTrace)
        LogLine(">" + line);
    ThrowIfBroken();
    if (m_bClosed)
        Fail(TextId::ConnectionClosed);
    if (!m_pSslLayer->IsEncrypting())
        Fail(TextId::ConnectionClosed); // the session is gone; nothing goes out unencrypted
    const std::string text = line == "\n" ? std::string("\r\n") : line;
    m_bReadyToSend = false;
    return m_Output.SendWhole(text, [this](const char* data, int length) { return SendEncrypted(data, length); });
}

int ccSSLSocket::SendEncrypted(const char* data, int length)
{
    // A session released meanwhile leaves the layer transparent: what waits
    // is dropped rather than sent in plain text.
    if (!m_pSslLayer->IsEncrypting()) {
        kavrin::SetLastSocketError(kavrin::WSAENOTCONN);
        return -1;
    }
    return Send(data, length);
}

void ccSSLSocket::FlushOutput()
{
    m_Output.Flush([this](const char* data, int length) { return SendEncrypted(data, length); });
}

void ccSSLSocket::OnSend(int nErrorCode)
{
    (void)nErrorCode;
    m_bReadyToSend = true;
    FlushOutput();
}

int ccSSLSocket::SendRaw(const char* buffer, int length)
{
    if (!m_pSslLayer->IsEncrypting()) {
        kavrin::SetLastSocketError(kavrin::WSAENOTCONN);
        return -1;
    }
    m_bReadyToSend = false;
    if (m_Output.Pending() > 0) {
        FlushOutput();
        if (m_Output.Pending() > 0) {
            // Kept line output must go first; the caller retries the buffer.
            kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
            sched_yield();
            return -1;
        }
    }
    const int sent = Send(buffer, length);
    if (sent < length)
        sched_yield();
    return sent;
}

bool ccSSLSocket::PumpMessages()
{
    return Pump().PumpMessages();
}

void ccSSLSocket::LogLine(const std::string& text)
{
    if (!m_pLog)
        return;
    std::string line = text;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    m_pLog->WriteLogLine(line);
}

bool ccSSLSocket::HasLine()
{
    return m_bConnected && !m_Lines.empty();
}

bool ccSSLSocket::DiscardLines()
{
    while (HasLine())
        ReadLine();
    return false;
}

bool ccSSLSocket::RememberFingerprint(const std::uint8_t* fingerprint)
{
    if (!fingerprint)
        return false;
    for (const auto& known : m_Fingerprints) {
        if (std::memcmp(known.data(), fingerprint, known.size()) == 0)
            return false;
    }
    std::array<std::uint8_t, 20> copy{};
    std::memcpy(copy.data(), fingerprint, copy.size());
    m_Fingerprints.push_back(copy);
    return true;
}
