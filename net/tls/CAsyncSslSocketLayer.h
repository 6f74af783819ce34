// CAsyncSslSocketLayer: the socket layer that puts TLS between a
// CAsyncSocketEx and the network. OpenSSL runs entirely in memory: the engine
// reads and writes one side of a BIO pair, and the layer moves the ciphertext
// between the other side and the non-blocking socket, so nothing ever blocks.
// OpenSSL is loaded at run time (OpenSslLibraries) when the first session
// starts and released when the last layer holding it goes away.
//
// Promises: ciphertext reaches the wire in the order the engine produced it,
// also after partial sends; at most one read and one write event per
// direction is queued at any time; the owner hears of a failure once per
// session (TLS_EVENT_FAILED) followed by a close, and reads the decrypted data
// that arrived before a close first. Certificates that do not verify are put
// to the owner (TLS_EVENT_CHECK_CERTIFICATE), whose answer decides. A client
// session trusts the system's certificate authorities and the trust folder
// (CertificateTrust.h), and checks the peer name it was given.
// Without a session (libraries missing, never started) the layer is
// transparent; StartSslSession's result tells the owner why.
#pragma once

#include "net/async/CAsyncSocketExLayer.h"
#include "net/tls/SslCertificateInfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct x509_store_ctx_st;

// Codes of the layer-specific owner notifications (type kLayerSpecific).
inline constexpr int TLS_EVENT_SESSION = 0;           // 0 established, 1 shutdown complete
inline constexpr int TLS_EVENT_FAILED = 1;            // 1 before the session was up, 0 after, 16 rejected
inline constexpr int TLS_EVENT_CHECK_CERTIFICATE = 2; // the verify result; answer 1 accepts
inline constexpr int TLS_EVENT_ERROR_TEXT = 3;        // const char*, valid during the call
inline constexpr int TLS_EVENT_INFO_TEXT = 4;         // const char*, valid during the call

class CAsyncSslSocketLayer : public CAsyncSocketExLayer {
public:
    CAsyncSslSocketLayer() = default;
    ~CAsyncSslSocketLayer() override;

    // 0 success (also when already held), 2 a library or entry point is
    // missing, 4 the library initialisation failed.
    [[nodiscard]] int LoadSslLibraries();
    void UnloadSslLibraries();

    // 0 success or already active; LoadSslLibraries' failure; 4 when the
    // context, the TLS object or a BIO cannot be made or the shared context
    // is unknown.
    [[nodiscard]] int StartSslSession(bool client, ssl_ctx_st* sharedContext = nullptr);
    void FreeSslSession();
    bool IsEncrypting() const { return m_bTlsActive; }

    // False before a peer certificate exists.
    bool GetPeerCertificateInfo(SslCertificateInfo& info) const;
    // Answers a certificate question that the owner left open.
    void AnswerCertificateCheck(int checkId, int code, bool accept);
    bool SetCaFile(std::string path);
    // Certificates trusted beside the system's (PEM files of the folder);
    // for the sessions started later.
    void SetTrustFolder(std::string folder) { m_strTrustFolder = std::move(folder); }
    // The name (host name or address) the peer's certificate must be made
    // out to; also for a session already started, before its handshake.
    void SetPeerName(std::string name);
    // The peer's first bytes of this session were plain text, not a TLS
    // record: a server that expects no TLS on this port (its greeting
    // arrived where the handshake should have).
    [[nodiscard]] bool PeerSpokePlainText() const { return m_bPeerSpokePlainText; }
    // Files of the trust folder that held no certificate (last session start).
    [[nodiscard]] const std::vector<std::string>& UnusableTrustFiles() const { return m_UnusableTrustFiles; }
    // The peer certificate's subject, one line ("/CN=.../O=..."); "" without one.
    [[nodiscard]] std::string PeerCertificateSubject() const;
    // OpenSSL's text for a verification result; "" without the libraries.
    [[nodiscard]] std::string VerifyErrorText(long code) const;
    // Queues data to go out unencrypted ahead of the TLS stream.
    int SendPlain(const void* data, int length);

    // Certificate tools: a new RSA key and self-signed certificate as PEM in
    // one file; a PEM certificate and key for a server session.
    bool CreateSelfSignedCertificate(const std::string& file, int keyBits, const std::string& country,
                                     const std::string& state, const std::string& locality,
                                     const std::string& organisation, const std::string& unit,
                                     const std::string& commonName, const std::string& email,
                                     std::string& errorText);
    int LoadCertificateAndKey(const std::string& certificateFile, const std::string& keyFile,
                              std::string& errorText);

    // Where a text goes that no layer can take (an OpenSSL callback for an
    // unknown session). Default: standard error. Never a dialog: the service
    // thread must not block.
    static void SetDiagnosticSink(std::function<void(std::string_view)> sink);

protected:
    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    void Close() override;
    bool Connect(const sockaddr* address, socklen_t length) override;
    bool Connect(const char* host, unsigned port) override;
    int Receive(void* buffer, int length, int flags) override;
    int Send(const void* buffer, int length, int flags) override;
    bool ShutDown(int how) override;

private:
    static void SslInfoCallback(const ssl_st* tls, int where, int ret);
    static int SslVerifyCallback(int preverify, x509_store_ctx_st* store);
    static CAsyncSslSocketLayer* FindLayer(const ssl_st* tls);
    // Counts a context this layer made as used once.
    static void RegisterContext(ssl_ctx_st* context);
    static void Diagnose(std::string_view text);

    void PostPendingEvents();
    void ReportSslErrors();
    void ReportFailure();
    void LogSessionInfo();
    void SessionAccepted();
    bool IsShutdownComplete();
    // The failure path after a send or receive error of the socket.
    void FailNetwork(int error);
    // Ends a session the engine cannot go on with: the connection counts as
    // aborted (also the thread's socket error), the failure is reported and
    // the owner gets its close.
    void AbortSession();
    // True, with the thread's socket error saying why, when the session
    // takes no more output: the connection failed or a shutdown is under way.
    bool RefusesOutput() const;
    // Sends what the out queue holds; false when something is still queued
    // or the connection failed (m_nNetError then tells).
    bool FlushOutQueue(int eventError);
    // Moves the engine's ciphertext to the socket, in order. absorbAll: empty
    // the pair into the out queue even when the socket takes nothing. False
    // when the connection failed.
    bool MoveCiphertextOut(int eventError, bool absorbAll);
    // FD_CLOSE to the owner, once per session.
    void PostCloseUpward(int error);
    int Notify(int code, intptr_t value) { return NotifyOwner(kLayerSpecific, code, value); }
    void NotifyText(int code, const std::string& text);

    bool m_bTlsActive = false;
    bool m_bFailureReported = false;
    bool m_bLibrariesHeld = false;
    int m_nShutdownStep = 0; // 0 none, 1 started, 2 completion reported
    int m_nNetError = 0;
    int m_nCheckId = 0;
    bool m_bAwaitingCertAnswer = false;
    bool m_bSessionUp = false;
    bool m_bFirstByteSeen = false;
    bool m_bPeerSpokePlainText = false;
    std::string m_strCaFile;
    std::string m_strTrustFolder;
    std::string m_strPeerName;
    std::vector<std::string> m_UnusableTrustFiles;
    int m_nVerifyError = 0;
    int m_nVerifyDepth = 0;
    ssl_ctx_st* m_pTlsCtx = nullptr;
    ssl_st* m_pTls = nullptr;
    bio_st* m_pNetBio = nullptr;   // ciphertext to and from the socket
    bio_st* m_pInnerBio = nullptr; // owned by m_pTls
    bio_st* m_pAppBio = nullptr;   // SSL filter: plain data in and out
    std::vector<uint8_t> m_OutQueue; // ciphertext the socket has not taken yet
    bool m_bReadArmed = true;
    bool m_bWriteArmed = true;
    bool m_bAppReadArmed = true;
    bool m_bAppWriteArmed = true;
    bool m_bPeerClosed = false;
    bool m_bCloseReported = false;
};
