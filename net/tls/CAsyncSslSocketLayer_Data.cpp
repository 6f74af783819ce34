// The TLS layer's data paths: ciphertext between the socket and the BIO pair
// (network events), plain data between the owner and the engine (Receive,
// Send), the events that keep both moving, and the orderly shutdown.
//
// Ciphertext leaves in the order the engine made it: whatever the socket did
// not take waits in the out queue, and nothing newer is sent while anything
// waits there. The engine never holds half a write of the owner's data: a
// write that finds the pair full moves ciphertext on to the out queue and
// writes again, so the owner's bytes are either all taken or not touched.
#include "net/tls/CAsyncSslSocketLayer.h"

#include "net/async/CAsyncSocketEx.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <array>
#include <utility>

using kavrin::tls::OpenSslLibraries;

namespace {

constexpr int kReadChunk = 16384;
// The owner's writes wait (would block) while this much ciphertext is queued.
constexpr std::size_t kOutQueueLimit = 256 * 1024;

const kavrin::tls::OpenSslApi& Api()
{
    return OpenSslLibraries::Api();
}

// A TLS record starts with its content type (20 to 23), an SSL 2 one with
// its high bit set; a server that speaks plain text starts with a greeting
// ("+OK", "* OK", "220"), a printable character or a line end.
bool IsPlainTextStart(unsigned char first)
{
    return (first >= 0x20 && first < 0x7F) || first == '\r' || first == '\n';
}

bool IsTransient(int error)
{
    return error == kavrin::WSAEWOULDBLOCK || error == kavrin::WSAENOTCONN;
}

} // namespace

void CAsyncSslSocketLayer::FailNetwork(int error)
{
    m_nNetError = error;
    PostCloseUpward(0);
}

void CAsyncSslSocketLayer::PostCloseUpward(int error)
{
    if (m_bCloseReported)
        return;
    m_bCloseReported = true;
    PostLayerEvent(kavrin::FD_CLOSE, error, true);
}

void CAsyncSslSocketLayer::ReportFailure()
{
    if (m_bFailureReported)
        return;
    m_bFailureReported = true;
    Notify(TLS_EVENT_FAILED, m_bSessionUp ? 0 : 1);
}

void CAsyncSslSocketLayer::OnReceive(int nErrorCode)
{
    if (!m_bTlsActive) {
        PostLayerEvent(kavrin::FD_READ, nErrorCode, true);
        return;
    }
    if (m_bAwaitingCertAnswer) {
        m_bReadArmed = true;
        return;
    }
    if (m_nNetError)
        return;
    const auto& api = Api();
    m_bReadArmed = false;
    const int room = std::min<int>(static_cast<int>(api.BIO_ctrl_get_write_guarantee(m_pNetBio)), kReadChunk);
    if (room <= 0) {
        m_bReadArmed = true;
        PostPendingEvents();
        return;
    }
    std::array<char, kReadChunk> buffer;
    const int received = LowerReceive(buffer.data(), room, 0);
    if (received > 0) {
        if (!std::exchange(m_bFirstByteSeen, true))
            m_bPeerSpokePlainText = IsPlainTextStart(static_cast<unsigned char>(buffer[0]));
        api.BIO_write(m_pNetBio, buffer.data(), received);
        api.BIO_ctrl(m_pNetBio, BIO_CTRL_FLUSH, 0, nullptr);
        char none[1];
        // Handshake steps and record decryption happen here; the callbacks
        // may run inside this call.
        if (api.BIO_read(m_pAppBio, none, 0) < 0 && !api.ShouldRetry(m_pAppBio)) {
            ReportSslErrors();
            AbortSession();
            return;
        }
    } else if (received == 0) {
        if (GetLayerStatus() == kConnected) {
            // The close reaches the owner after the data that came before it.
            m_bPeerClosed = true;
            if (!(m_bSessionUp && api.BIO_ctrl(m_pAppBio, BIO_CTRL_PENDING, 0, nullptr) > 0))
                PostCloseUpward(nErrorCode);
        }
    } else {
        const int error = kavrin::GetLastSocketError();
        if (!IsTransient(error)) {
            FailNetwork(error);
            return;
        }
    }
    if (m_nShutdownStep == 1 && IsShutdownComplete()) {
        Notify(TLS_EVENT_SESSION, 1);
        m_nShutdownStep = 2;
    }
    PostPendingEvents();
}

bool CAsyncSslSocketLayer::FlushOutQueue(int eventError)
{
    while (!m_OutQueue.empty()) {
        const int sent = LowerSend(m_OutQueue.data(), static_cast<int>(m_OutQueue.size()), 0);
        if (sent < 0) {
            const int error = kavrin::GetLastSocketError();
            if (!IsTransient(error))
                FailNetwork(error);
            return false;
        }
        if (sent == 0) {
            if (GetLayerStatus() == kConnected)
                PostCloseUpward(eventError);
            return false;
        }
        m_OutQueue.erase(m_OutQueue.begin(), m_OutQueue.begin() + sent);
    }
    return true;
}

bool CAsyncSslSocketLayer::MoveCiphertextOut(int eventError, bool absorbAll)
{
    const auto& api = Api();
    std::array<char, kReadChunk> buffer;
    for (;;) {
        // Queued bytes go first; while any wait, newer ones join the queue.
        if (!FlushOutQueue(eventError)) {
            if (m_nNetError)
                return false;
            if (!absorbAll)
                return true;
        }
        const std::size_t pending = api.BIO_ctrl_pending(m_pNetBio);
        const int taken = pending == 0 ? 0
            : api.BIO_read(m_pNetBio, buffer.data(), static_cast<int>(std::min<std::size_t>(pending, buffer.size())));
        if (taken <= 0) {
            m_bWriteArmed = true;
            return true;
        }
        if (!m_OutQueue.empty()) {
            m_OutQueue.insert(m_OutQueue.end(), buffer.data(), buffer.data() + taken);
            continue;
        }
        int sent = LowerSend(buffer.data(), taken, 0);
        if (sent < 0) {
            const int error = kavrin::GetLastSocketError();
            if (!IsTransient(error)) {
                FailNetwork(error);
                return false;
            }
            sent = 0;
        } else if (sent == 0 && GetLayerStatus() == kConnected) {
            PostCloseUpward(eventError);
        }
        if (sent < taken)
            m_OutQueue.insert(m_OutQueue.end(), buffer.data() + sent, buffer.data() + taken);
        // Nothing taken at all: the socket reports when it has room again.
        if (sent == 0 && !absorbAll)
            return true;
    }
}

void CAsyncSslSocketLayer::OnSend(int nErrorCode)
{
    if (!m_bTlsActive) {
        PostLayerEvent(kavrin::FD_WRITE, nErrorCode, true);
        return;
    }
    if (m_nNetError)
        return;
    m_bWriteArmed = false;
    if (!MoveCiphertextOut(nErrorCode, false))
        return;
    PostPendingEvents();
    if (m_nShutdownStep == 1 && IsShutdownComplete()) {
        Notify(TLS_EVENT_SESSION, 1);
        m_nShutdownStep = 2;
    }
}

void CAsyncSslSocketLayer::PostPendingEvents()
{
    if (!m_bTlsActive || !m_pNetBio)
        return;
    const auto& api = Api();
    if (api.BIO_ctrl_pending(m_pNetBio) > 0) {
        if (m_bWriteArmed) {
            m_bWriteArmed = false;
            PostLayerEvent(kavrin::FD_WRITE, 0, false);
        }
    } else if (m_OutQueue.empty() && m_bSessionUp && api.BIO_ctrl_get_write_guarantee(m_pAppBio) > 0
               && m_bAppWriteArmed) {
        m_bAppWriteArmed = false;
        PostLayerEvent(kavrin::FD_WRITE, 0, true);
    }

    const bool decrypted = m_bSessionUp && api.BIO_ctrl(m_pAppBio, BIO_CTRL_PENDING, 0, nullptr) > 0;
    if (decrypted) {
        if (m_bAppReadArmed) {
            m_bAppReadArmed = false;
            PostLayerEvent(kavrin::FD_READ, 0, true);
        }
    } else if (api.BIO_ctrl_get_write_guarantee(m_pNetBio) > 0 && m_bReadArmed) {
        m_bReadArmed = false;
        PostLayerEvent(kavrin::FD_READ, 0, false);
    }

    if (m_bPeerClosed && m_bSessionUp && !decrypted)
        PostCloseUpward(0);
}

int CAsyncSslSocketLayer::Receive(void* buffer, int length, int flags)
{
    if (!m_bTlsActive)
        return LowerReceive(buffer, length, flags);
    const auto& api = Api();
    if (m_bAwaitingCertAnswer) {
        kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
        return -1;
    }
    if (m_nNetError) {
        // What was decrypted before the failure is still delivered.
        if (api.BIO_ctrl(m_pAppBio, BIO_CTRL_PENDING, 0, nullptr) > 0 && m_nShutdownStep == 0) {
            const int n = api.BIO_read(m_pAppBio, buffer, length);
            if (n > 0)
                return n;
        }
        kavrin::SetLastSocketError(m_nNetError);
        return -1;
    }
    if (m_nShutdownStep) {
        kavrin::SetLastSocketError(kavrin::WSAESHUTDOWN);
        return -1;
    }
    if (length == 0)
        return 0;
    if (api.BIO_ctrl(m_pAppBio, BIO_CTRL_PENDING, 0, nullptr) <= 0) {
        if (GetLayerStatus() == kClosed)
            return 0;
        if (m_bPeerClosed) {
            PostCloseUpward(0);
            return 0;
        }
        if (GetLayerStatus() != kConnected) {
            kavrin::SetLastSocketError(kavrin::WSAENOTCONN);
            return -1;
        }
        m_bAppReadArmed = true;
        PostPendingEvents();
        kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
        return -1;
    }
    const int n = api.BIO_read(m_pAppBio, buffer, length);
    if (n > 0) {
        m_bAppReadArmed = true;
        PostPendingEvents();
        return n;
    }
    if (n == 0 || api.ShouldRetry(m_pAppBio)) {
        m_bAppReadArmed = true;
        PostPendingEvents();
        kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
        return -1;
    }
    ReportSslErrors();
    AbortSession();
    return -1;
}

int CAsyncSslSocketLayer::Send(const void* buffer, int length, int flags)
{
    if (!m_bTlsActive)
        return LowerSend(buffer, length, flags);
    if (!buffer)
        return 0;
    if (m_bAwaitingCertAnswer) {
        m_bAppWriteArmed = true;
        kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
        return -1;
    }
    if (RefusesOutput())
        return -1;
    if (!m_bSessionUp || m_OutQueue.size() >= kOutQueueLimit) {
        m_bAppWriteArmed = true;
        kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
        return -1;
    }
    if (length <= 0)
        return 0;
    if (m_bPeerClosed) {
        PostCloseUpward(0);
        return 0;
    }
    if (GetLayerStatus() != kConnected) {
        kavrin::SetLastSocketError(GetLayerStatus() == kClosed ? kavrin::WSAESHUTDOWN : kavrin::WSAENOTCONN);
        return -1;
    }

    const auto& api = Api();
    const char* data = static_cast<const char*>(buffer);
    int written = 0;
    while (written < length) {
        const int n = api.BIO_write(m_pAppBio, data + written, length - written);
        if (n > 0) {
            written += n;
        } else if (!(n < 0 && api.ShouldRetry(m_pAppBio))) {
            ReportSslErrors();
            AbortSession();
            return written > 0 ? written : -1;
        }
        if (written == length)
            break;
        // The pair is full: hand its ciphertext on so the engine can finish
        // the record it holds, then write the rest.
        const std::size_t before = api.BIO_ctrl_pending(m_pNetBio);
        if (!MoveCiphertextOut(0, true))
            return written > 0 ? written : -1;
        if (n <= 0 && before == 0) {
            // The engine wants something other than room (it cannot go on
            // without the peer): end the session rather than leave half a
            // record to be completed from other data.
            AbortSession();
            return written > 0 ? written : -1;
        }
    }
    api.BIO_ctrl(m_pAppBio, BIO_CTRL_FLUSH, 0, nullptr);
    m_bAppWriteArmed = true;
    PostPendingEvents();
    return written;
}

void CAsyncSslSocketLayer::AbortSession()
{
    m_nNetError = kavrin::WSAECONNABORTED;
    kavrin::SetLastSocketError(m_nNetError);
    ReportFailure();
    PostCloseUpward(0);
}

bool CAsyncSslSocketLayer::RefusesOutput() const
{
    if (m_nNetError) {
        kavrin::SetLastSocketError(m_nNetError);
        return true;
    }
    if (m_nShutdownStep) {
        kavrin::SetLastSocketError(kavrin::WSAESHUTDOWN);
        return true;
    }
    return false;
}

int CAsyncSslSocketLayer::SendPlain(const void* data, int length)
{
    if (!m_bTlsActive) {
        kavrin::SetLastSocketError(kavrin::WSANOTINITIALISED);
        return -1;
    }
    if (RefusesOutput())
        return -1;
    if (!m_OutQueue.empty()) {
        kavrin::SetLastSocketError(kavrin::WSAEINPROGRESS);
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    m_OutQueue.assign(bytes, bytes + length);
    PostLayerEvent(kavrin::FD_WRITE, 0, false);
    return length;
}

bool CAsyncSslSocketLayer::IsShutdownComplete()
{
    if (!m_nShutdownStep || !m_bTlsActive || !m_OutQueue.empty())
        return false;
    const auto& api = Api();
    char discard[1000];
    while (api.BIO_ctrl(m_pAppBio, BIO_CTRL_PENDING, 0, nullptr) > 0) {
        if (api.BIO_read(m_pAppBio, discard, sizeof discard) <= 0)
            break;
    }
    return api.BIO_ctrl_pending(m_pNetBio) == 0;
}

bool CAsyncSslSocketLayer::ShutDown(int how)
{
    if (!m_bTlsActive) {
        m_nShutdownStep = 1;
        return LowerShutDown(how);
    }
    const auto& api = Api();
    if (m_nShutdownStep == 0) {
        m_nShutdownStep = 1;
        int result = api.SSL_shutdown(m_pTls);
        if (result == 0)
            result = api.SSL_shutdown(m_pTls);
        if (result < 0) {
            const int reason = api.SSL_get_error(m_pTls, result);
            if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
                PostPendingEvents();
                kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
                return false;
            }
        }
    }
    if (IsShutdownComplete())
        return LowerShutDown(SHUT_WR);
    PostPendingEvents();
    kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
    return false;
}
