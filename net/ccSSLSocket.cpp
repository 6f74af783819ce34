// ccSSLSocket: the TLS transport under the line socket core: starting TLS,
// the connect, the layer's notifications and the TLS failure reasons.
#include "net/ccSSLSocket.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/LineSocketTexts.h"
#include "net/tls/CertificateTrust.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/WinsockErrors.h"


namespace {

using namespace kavrin::linesocket;

std::string TlsStartFailure(int result)
{
    if (result == kavrin::tls::kLibrariesMissing || result == kavrin::tls::kLibrariesInitFailed)
        return kavrin::tls::OpenSslLibraries::LastFailure();
    return FormatResourceMessage(TextId::TlsSessionNotSetUp);
}

} // namespace

ccSSLSocket::ccSSLSocket()
    : LineSocketCore(kavrin::kTlsLineRules), m_pSslLayer(std::make_unique<CAsyncSslSocketLayer>())
{
    AttachLayer(m_pSslLayer.get());
}

ccSSLSocket::~ccSSLSocket()
{
    // The chain goes before the layer it points to.
    CAsyncSocketEx::Close();
    m_pSslLayer.reset();
}

void ccSSLSocket::SetPeerName(const std::string& name)
{
    m_sPeerName = name;
    m_pSslLayer->SetPeerName(name);
}

void ccSSLSocket::SetTrustFolder(const std::string& folder) { m_pSslLayer->SetTrustFolder(folder); }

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
        const std::string reason = m_pTopLayer != m_pSslLayer.get() ? FormatResourceMessage(TextId::TlsSocketNotCreated)
                                                                     : TlsStartFailure(m_nTlsStart);
        const std::string text = FormatResourceMessage(TextId::TlsConnectImpossible, host, port, reason);
        LogLine(text);
        throw ccException(text);
    }
    m_sCertificateRejection.clear();
    if (m_sPeerName.empty())
        SetPeerName(host);
    BeginConnect();
    NoteConnectTarget(host, port);
    const bool started = CAsyncSocketEx::Connect(host.c_str(), port);
    if (!started && kavrin::GetLastSocketError() != kavrin::WSAEWOULDBLOCK) {
        // Refused at once, or a name that does not resolve: the first read
        // reports it without waiting.
        m_bConnectFailed = true;
        m_nConnectError = kavrin::GetLastSocketError();
        NoteConnectError(m_nConnectError);
    } else {
        StartTls(); // nothing to do while the session of Create is in place
    }
    return started;
}

void ccSSLSocket::Close() { EndConnection(); }

void ccSSLSocket::CloseTransport() { CAsyncSocketEx::Close(); }

int ccSSLSocket::ReceiveFromTransport(char* buffer, int length) { return Receive(buffer, length); }

int ccSSLSocket::SendToTransport(const char* data, int length)
{
    if (!m_pSslLayer->IsEncrypting()) {
        kavrin::SetLastSocketError(kavrin::WSAENOTCONN);
        return -1;
    }
    return Send(data, length);
}

// ---- Notifications ------------------------------------------------------------

void ccSSLSocket::OnConnect(int nErrorCode)
{
    if (nErrorCode != 0) {
        m_bConnectFailed = true;
        m_nConnectError = nErrorCode;
        NoteConnectError(nErrorCode);
        m_bConnected = false;
        return;
    }
    m_bConnected = true;
    m_bClosed = false;
}

void ccSSLSocket::OnClose(int /*nErrorCode*/) { m_bClosed = true; }

void ccSSLSocket::OnReceive(int nErrorCode)
{
    if (nErrorCode != 0) {
        CAsyncSocketEx::Close();
        m_bClosed = true; // the reads report it instead of waiting for their limit
        return;
    }
    // A failed receive does not close: the layer reports a close itself.
    (void)ReceiveAvailable();
}

void ccSSLSocket::OnSend(int /*nErrorCode*/) { OnReadyToSend(); }

int ccSSLSocket::OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t parameter1, intptr_t parameter2)
{
    if (layer != m_pSslLayer.get() || type != CAsyncSocketExLayer::kLayerSpecific)
        return 1;
    switch (parameter1) {
    case TLS_EVENT_CHECK_CERTIFICATE:
        // Not answered: the layer holds every byte back, and the waiting
        // read ends the session with the reason (ThrowIfBroken).
        m_sCertificateRejection = CertificateRejection(static_cast<long>(parameter2));
        return 0;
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

std::string ccSSLSocket::CertificateRejection(long verifyResult) const
{
    // The first failure the verification met is the one that tells.
    SslCertificateInfo info;
    const long code = m_pSslLayer->GetPeerCertificateInfo(info) && info.VerifyResult != 0 ? info.VerifyResult
                                                                                            : verifyResult;
    std::string text = FormatResourceMessage(TextId::CertificateRejected, m_sPeerName,
                                             kavrin::tls::VerifyFailureKind(code), m_pSslLayer->VerifyErrorText(code),
                                             m_pSslLayer->PeerCertificateSubject());
    const auto& unusable = m_pSslLayer->UnusableTrustFiles();
    for (std::size_t i = 0; i < unusable.size(); ++i)
        text += (i == 0 ? FormatResourceMessage(TextId::UnusableTrustFiles) : std::string(", ")) + unusable[i];
    return text;
}

void ccSSLSocket::ThrowIfBroken()
{
    if (!m_sCertificateRejection.empty())
        BreakSession(m_sCertificateRejection);
    // A server that answered the handshake in plain text is told as such:
    // the engine's own words for it ("wrong version number") point nowhere.
    if (m_bTlsFailed && m_pSslLayer->PeerSpokePlainText())
        BreakSession(FormatResourceMessage(TextId::TlsSpokenToPlainPort, m_connect.host,
                                           static_cast<int>(m_connect.port)));
    if (m_bTlsFailed)
        BreakSession(FormatResourceMessage(TextId::TlsSessionError, m_sTlsErrors.empty()
                                                                   ? FormatResourceMessage(TextId::TlsConnectionAborted)
                                                                   : m_sTlsErrors));
    LineSocketCore::ThrowIfBroken();
    if (m_bConnectFailed)
        Fail(TextId::HostUnreachable);
    if (!m_pSslLayer->IsEncrypting())
        Fail(TextId::ConnectionClosed); // the session is gone; nothing goes out unencrypted
}
