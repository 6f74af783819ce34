// What the TLS engine tells the layer while it works: handshake progress and
// alerts (info callback), the verdict on each certificate of the chain
// (verify callback), the error queue, and the session summary. All of it
// runs on the socket's thread inside the layer's own engine calls, and goes
// to the owner as layer notifications.
#include "net/tls/CAsyncSslSocketLayer.h"

#include "core/FormatText.h"
#include "net/tls/OpenSslLibraries.h"
#include "platform/pump/WinsockErrors.h"

#include <cstring>

using kavrin::tls::OpenSslLibraries;

namespace {

constexpr std::size_t kTextBuffer = 4095;

template <typename... Args>
std::string Compose(std::string_view format, const Args&... args)
{
    std::string text = FormatComposed(format, args...);
    if (text.size() > kTextBuffer)
        text.resize(kTextBuffer);
    return text;
}

// Names the role bits of an info callback's argument. The mask drops the low twelve bits, which
// carry the event: 0x1001 (connect and loop) becomes 0x1000 and gives "SSL_connect", while a read
// alert, 0x4004, has no role bit and gives "undefined".
const char* Side(int where)
{
    const int side = where & ~0xFFF;
    if (side & SSL_ST_CONNECT)
        return "SSL_connect";
    if (side & SSL_ST_ACCEPT)
        return "SSL_accept";
    return "undefined";
}

} // namespace

void CAsyncSslSocketLayer::NotifyText(int code, const std::string& text)
{
    // Only the address is passed on, so the text has to outlive the call; a temporary made in the
    // caller's argument list does.
    Notify(code, reinterpret_cast<intptr_t>(text.c_str()));
}

void CAsyncSslSocketLayer::SslInfoCallback(const SSL* tls, int where, int ret)
{
    // OpenSSL passes only its own session pointer, so the layer is looked up in the shared list.
    // The lookup gives its lock back before returning, and the notifications below run without it.
    CAsyncSslSocketLayer* layer = FindLayer(tls);
    if (!layer) {
        Diagnose("Can't lookup SSL session!");
        return;
    }
    // StartSslSession sets this flag as its last step, so what the engine signals during its first
    // empty read is not passed to the owner.
    if (!layer->m_bTlsActive)
        return;
    const auto& api = OpenSslLibraries::Api();
    const char* side = Side(where);

    if (where & SSL_CB_LOOP) {
        layer->NotifyText(TLS_EVENT_INFO_TEXT, Compose("%s: %s", side, api.SSL_state_string_long(tls)));
    } else if (where & SSL_CB_ALERT) {
        const char* description = api.SSL_alert_desc_string_long(ret);
        // A close notify is the ordinary end of a TLS session and not an error, so it is left out.
        if (description && std::strcmp(description, "close notify") != 0) {
            layer->NotifyText(TLS_EVENT_ERROR_TEXT,
                              Compose("SSL3 alert %s: %s: %s", (where & SSL_CB_READ) ? "read" : "write",
                                      api.SSL_alert_type_string_long(ret), description));
        }
    } else if (where & SSL_CB_EXIT) {
        if (ret == 0) {
            layer->NotifyText(TLS_EVENT_ERROR_TEXT, Compose("%s: failed in %s", side, api.SSL_state_string_long(tls)));
            layer->ReportFailure();
        } else if (ret < 0) {
            // A negative result often means only that the BIO pair has run empty or full. The
            // handshake then goes on with a later event, and only other reasons count as failure.
            const int reason = api.SSL_get_error(tls, ret);
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
                layer->NotifyText(TLS_EVENT_ERROR_TEXT, Compose("%s: error in %s", side, api.SSL_state_string_long(tls)));
                layer->ReportFailure();
            }
        }
    }

    // TLS 1.3 signals "handshake done" again for every session ticket: the
    // session is decided once.
    if ((where & SSL_CB_HANDSHAKE_DONE) && !layer->m_bSessionUp && !layer->m_bAwaitingCertAnswer) {
        const long verify = api.SSL_get_verify_result(tls);
        // An answer other than 1 does not reject the certificate; it leaves the question open
        // until AnswerCertificateCheck is called, and the session is not up in the meantime.
        if (verify == X509_V_OK || layer->Notify(TLS_EVENT_CHECK_CERTIFICATE, verify) == 1)
            layer->SessionAccepted();
        else
            layer->m_bAwaitingCertAnswer = true;
    }
}

int CAsyncSslSocketLayer::SslVerifyCallback(int preverify, X509_STORE_CTX* store)
{
    const auto& api = OpenSslLibraries::Api();
    int error = api.X509_STORE_CTX_get_error(store);
    const int depth = api.X509_STORE_CTX_get_error_depth(store);
    const auto* tls = static_cast<const SSL*>(api.X509_STORE_CTX_get_ex_data(store, api.SSL_get_ex_data_X509_STORE_CTX_idx()));
    CAsyncSslSocketLayer* layer = FindLayer(tls);
    if (!layer) {
        Diagnose("Can't lookup SSL session!");
        return 1;
    }
    // Depth 0 is the peer's own certificate. Depth 10 still passes, while 11 becomes a failure
    // even when OpenSSL had accepted that certificate.
    if (depth > 10) {
        api.X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_CHAIN_TOO_LONG);
        error = X509_V_ERR_CERT_CHAIN_TOO_LONG;
        preverify = 0;
    }
    // Zero means that no failure is recorded yet, so the first one stays and later ones do not
    // replace it. FreeSslSession resets both fields, and GetPeerCertificateInfo hands them to the
    // owner.
    if (!preverify && layer->m_nVerifyError == 0) {
        layer->m_nVerifyError = error;
        layer->m_nVerifyDepth = depth;
    }
    // Verification never stops the handshake; the owner decides at its end.
    return 1;
}

void CAsyncSslSocketLayer::SessionAccepted()
{
    // Both flags change before the owner is told, so whatever its handler calls on this layer
    // already finds the session up and the question closed.
    m_bAwaitingCertAnswer = false;
    m_bSessionUp = true;
    LogSessionInfo();
    Notify(TLS_EVENT_SESSION, 0);
    PostPendingEvents();
}

void CAsyncSslSocketLayer::AnswerCertificateCheck(int checkId, int code, bool accept)
{
    // FreeSslSession raises the check id, so a late answer cannot settle another session's
    // question: an answer for id 3 is dropped once the id has become 4.
    if (!m_bAwaitingCertAnswer || checkId != m_nCheckId || code != TLS_EVENT_CHECK_CERTIFICATE)
        return;
    if (accept) {
        SessionAccepted();
        return;
    }
    m_bAwaitingCertAnswer = false;
    m_nNetError = kavrin::WSAECONNABORTED;
    kavrin::SetLastSocketError(m_nNetError);
    if (!m_bFailureReported) {
        // Set before the owner is notified, so that a handler which calls back into the layer
        // cannot cause a second report.
        m_bFailureReported = true;
        Notify(TLS_EVENT_FAILED, 16);
    }
    PostCloseUpward(0);
}

void CAsyncSslSocketLayer::LogSessionInfo()
{
    const auto& api = OpenSslLibraries::Api();
    const SSL_CIPHER* cipher = api.SSL_get_current_cipher(m_pTls);
    std::string keyText;
    // The certificate and its public key each come with a reference of their own, which must be
    // given back here.
    if (X509* certificate = api.SSL_get1_peer_certificate(m_pTls)) {
        if (EVP_PKEY* key = api.X509_get_pubkey(certificate)) {
            // Other key types, such as elliptic curve keys, leave the text empty, and the summary
            // then ends after the cipher name.
            const int type = api.EVP_PKEY_get_base_id(key);
            if (type == EVP_PKEY_RSA)
                keyText = Compose("%d bit RSA", api.EVP_PKEY_get_bits(key));
            else if (type == EVP_PKEY_DSA)
                keyText = Compose("%d bit DSA", api.EVP_PKEY_get_bits(key));
            api.EVP_PKEY_free(key);
        }
        api.X509_free(certificate);
    }
    NotifyText(TLS_EVENT_INFO_TEXT,
               Compose("Using %s, cipher %s: %s, %s", api.SSL_get_version(m_pTls),
                       cipher ? api.SSL_CIPHER_get_version(cipher) : "", cipher ? api.SSL_CIPHER_get_name(cipher) : "",
                       keyText));
}

void CAsyncSslSocketLayer::ReportSslErrors()
{
    const auto& api = OpenSslLibraries::Api();
    // Each call takes the oldest error off the thread's queue and 0 means empty, so the loop also
    // keeps old errors from being blamed on a later TLS call.
    while (const unsigned long code = api.ERR_get_error()) {
        // ERR_error_string is given no size and requires at least 256 bytes.
        char text[512] = {};
        api.ERR_error_string(code, text);
        NotifyText(TLS_EVENT_ERROR_TEXT, std::string(text));
    }
}
