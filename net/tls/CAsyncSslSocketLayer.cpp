// The TLS layer's session life: holding the libraries, making and releasing
// the engine with its BIO pair, the process-wide tables of shared contexts and
// of the layers the OpenSSL callbacks search, and the connection operations.
#include "net/tls/CAsyncSslSocketLayer.h"

#include "net/async/CAsyncSocketEx.h"
#include "net/tls/CertificateTrust.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>

using kavrin::tls::OpenSslLibraries;
using kavrin::tls::SslGlobalLock;

namespace {

constexpr int kBioPairSize = 4096;

// Guarded by SslGlobalLock().
std::map<SSL_CTX*, int>& ContextRefs()
{
    static std::map<SSL_CTX*, int> refs;
    return refs;
}

// Layers that own a TLS object, newest first. Guarded by SslGlobalLock().
std::vector<CAsyncSslSocketLayer*>& LayerList()
{
    static std::vector<CAsyncSslSocketLayer*> layers;
    return layers;
}

std::function<void(std::string_view)>& DiagnosticSink()
{
    static std::function<void(std::string_view)> sink;
    return sink;
}

} // namespace

CAsyncSslSocketLayer::~CAsyncSslSocketLayer()
{
    UnloadSslLibraries();
}

int CAsyncSslSocketLayer::LoadSslLibraries()
{
    if (m_bLibrariesHeld)
        return kavrin::tls::kLibrariesLoaded;
    const int result = OpenSslLibraries::Acquire();
    if (result == kavrin::tls::kLibrariesLoaded)
        m_bLibrariesHeld = true;
    return result;
}

void CAsyncSslSocketLayer::UnloadSslLibraries()
{
    if (!m_bLibrariesHeld)
        return;
    FreeSslSession();
    m_bLibrariesHeld = false;
    OpenSslLibraries::Release();
}

int CAsyncSslSocketLayer::StartSslSession(bool client, SSL_CTX* sharedContext)
{
    if (m_bTlsActive)
        return 0;
    if (const int loaded = LoadSslLibraries(); loaded != 0)
        return loaded;
    const auto& api = OpenSslLibraries::Api();

    {
        std::unique_lock lock(SslGlobalLock());
        if (sharedContext) {
            auto it = ContextRefs().find(sharedContext);
            if (m_pTlsCtx || it == ContextRefs().end() || it->second < 1) {
                lock.unlock();
                FreeSslSession();
                return 4;
            }
            m_pTlsCtx = sharedContext;
            ++it->second;
        } else if (!m_pTlsCtx) {
            // The 1.0 "SSLv23" method meant "any version"; 3.x splits it by role.
            m_pTlsCtx = api.SSL_CTX_new(client ? api.TLS_client_method() : api.TLS_server_method());
            if (!m_pTlsCtx) {
                lock.unlock();
                FreeSslSession();
                return 4;
            }
            ContextRefs()[m_pTlsCtx] = 1;
            if (client) {
                api.SSL_CTX_set_verify(m_pTlsCtx, SSL_VERIFY_PEER, &SslVerifyCallback);
                m_UnusableTrustFiles = kavrin::tls::LoadTrust(api, m_pTlsCtx, m_strTrustFolder);
                // Without a file there is nothing to load; a call with none
                // would only leave errors queued for the next TLS call.
                if (!m_strCaFile.empty())
                    api.SSL_CTX_load_verify_locations(m_pTlsCtx, m_strCaFile.c_str(), nullptr);
                api.ERR_clear_error();
            }
        }
        m_pTls = api.SSL_new(m_pTlsCtx);
        if (!m_pTls) {
            lock.unlock();
            FreeSslSession();
            return 4;
        }
        LayerList().insert(LayerList().begin(), this);
    }

    api.SSL_set_info_callback(m_pTls, &SslInfoCallback);
    if (client && !m_strPeerName.empty())
        kavrin::tls::ExpectPeerName(api, m_pTls, m_strPeerName, true);
    m_pAppBio = api.BIO_new(api.BIO_f_ssl());
    api.BIO_new_bio_pair(&m_pInnerBio, kBioPairSize, &m_pNetBio, kBioPairSize);
    if (!m_pAppBio || !m_pInnerBio || !m_pNetBio) {
        // The inner side is not yet the engine's: free it here.
        if (m_pInnerBio)
            api.BIO_free(m_pInnerBio);
        m_pInnerBio = nullptr;
        FreeSslSession();
        return 4;
    }
    // All bug workarounds, as the connector always asked for. The 1.0 mask
    // 0xFFF would switch on unrelated options in 3.x. A server that cannot
    // renegotiate securely is refused: a man in the middle could otherwise
    // put his own bytes in front of the session's.
    api.SSL_set_options(m_pTls, api.SSL_get_options(m_pTls) | SSL_OP_ALL);
    api.SSL_clear_options(m_pTls, SSL_OP_LEGACY_SERVER_CONNECT);
    // A write may be taken in part, and a write the engine could not finish
    // is completed from the same bytes wherever they now lie.
    api.SSL_ctrl(m_pTls, SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    api.SSL_set_session(m_pTls, nullptr);
    if (client)
        api.SSL_set_connect_state(m_pTls);
    else
        api.SSL_set_accept_state(m_pTls);
    api.SSL_set_bio(m_pTls, m_pInnerBio, m_pInnerBio);
    api.BIO_ctrl(m_pAppBio, BIO_C_SET_SSL, BIO_NOCLOSE, m_pTls);
    api.ERR_clear_error();
    // A read of nothing makes the engine start: a client's first handshake
    // message now waits in the pair for the first write event.
    char none[1];
    api.BIO_read(m_pAppBio, none, 0);

    if (GetLayerStatus() == kConnected) {
        PostLayerEvent(kavrin::FD_READ, 0, false);
        PostLayerEvent(kavrin::FD_WRITE, 0, false);
        PostLayerEvent(kavrin::FD_READ, 0, true);
        PostLayerEvent(kavrin::FD_WRITE, 0, true);
    }
    m_bTlsActive = true;
    return 0;
}

void CAsyncSslSocketLayer::FreeSslSession()
{
    m_bFailureReported = false;
    m_bAwaitingCertAnswer = false;
    m_nNetError = 0;
    m_bTlsActive = false;
    m_nVerifyError = 0;
    m_nVerifyDepth = 0;
    m_bSessionUp = false;
    m_bFirstByteSeen = false;
    m_bPeerSpokePlainText = false;
    m_bCloseReported = false;
    m_bReadArmed = m_bWriteArmed = m_bAppReadArmed = m_bAppWriteArmed = true;
    ++m_nCheckId;

    if (m_bLibrariesHeld) {
        const auto& api = OpenSslLibraries::Api();
        // The filter took a reference on the pair's inner side when it was
        // given the engine (BIO_C_SET_SSL); freeing it with the rest of its
        // chain gives that back, and the engine frees the inner side below.
        if (m_pAppBio)
            api.BIO_free_all(m_pAppBio);
        if (m_pTls)
            api.SSL_set_session(m_pTls, nullptr);
        if (m_pNetBio)
            api.BIO_free(m_pNetBio);
        if (m_pTls)
            api.SSL_free(m_pTls); // frees the inner side of the pair with it
    }
    m_OutQueue.clear();
    m_pAppBio = m_pNetBio = m_pInnerBio = nullptr;
    m_pTls = nullptr;

    std::lock_guard lock(SslGlobalLock());
    if (m_pTlsCtx) {
        auto it = ContextRefs().find(m_pTlsCtx);
        if (it != ContextRefs().end()) {
            if (it->second <= 1) {
                if (m_bLibrariesHeld)
                    OpenSslLibraries::Api().SSL_CTX_free(m_pTlsCtx);
                ContextRefs().erase(it);
            } else {
                --it->second;
            }
        }
        m_pTlsCtx = nullptr;
    }
    auto& layers = LayerList();
    layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
}

void CAsyncSslSocketLayer::RegisterContext(SSL_CTX* context)
{
    std::lock_guard lock(SslGlobalLock());
    ContextRefs()[context] = 1;
}

CAsyncSslSocketLayer* CAsyncSslSocketLayer::FindLayer(const SSL* tls)
{
    std::lock_guard lock(SslGlobalLock());
    for (CAsyncSslSocketLayer* layer : LayerList()) {
        if (layer->m_pTls == tls)
            return layer;
    }
    return nullptr;
}

void CAsyncSslSocketLayer::SetDiagnosticSink(std::function<void(std::string_view)> sink)
{
    std::lock_guard lock(SslGlobalLock());
    DiagnosticSink() = std::move(sink);
}

void CAsyncSslSocketLayer::Diagnose(std::string_view text)
{
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard lock(SslGlobalLock());
        sink = DiagnosticSink();
    }
    if (sink)
        sink(text);
    else
        std::cerr << text << '\n';
}

void CAsyncSslSocketLayer::SetPeerName(std::string name)
{
    m_strPeerName = std::move(name);
    // The handshake may have begun: the name is checked, but no longer sent.
    if (m_pTls && m_bLibrariesHeld && !m_strPeerName.empty())
        kavrin::tls::ExpectPeerName(OpenSslLibraries::Api(), m_pTls, m_strPeerName, false);
}

bool CAsyncSslSocketLayer::SetCaFile(std::string path)
{
    m_strCaFile = std::move(path);
    return true;
}

void CAsyncSslSocketLayer::OnConnect(int nErrorCode)
{
    PostLayerEvent(kavrin::FD_CONNECT, nErrorCode, true);
}

void CAsyncSslSocketLayer::OnClose(int nErrorCode)
{
    m_bPeerClosed = true;
    if (m_bTlsActive && m_pAppBio && OpenSslLibraries::Api().BIO_ctrl(m_pAppBio, BIO_CTRL_PENDING, 0, nullptr) > 0) {
        // The owner reads what is left first; the close follows from there.
        PostPendingEvents();
        return;
    }
    PostLayerEvent(kavrin::FD_CLOSE, nErrorCode, true);
}

bool CAsyncSslSocketLayer::Connect(const sockaddr* address, socklen_t length)
{
    const bool started = LowerConnect(address, length);
    if (!started && kavrin::GetLastSocketError() != kavrin::WSAEWOULDBLOCK)
        FreeSslSession();
    return started;
}

bool CAsyncSslSocketLayer::Connect(const char* host, unsigned port)
{
    const bool started = LowerConnect(host, port);
    if (!started && kavrin::GetLastSocketError() != kavrin::WSAEWOULDBLOCK)
        FreeSslSession();
    return started;
}

void CAsyncSslSocketLayer::Close()
{
    m_nShutdownStep = 0;
    m_bPeerClosed = false;
    FreeSslSession();
    LowerClose();
}
