// ccSSLSocket: the line socket of a mailbox account that asks for SSL/TLS:
// LineSocketCore over CAsyncSocketEx, whose one layer, CAsyncSslSocketLayer,
// encrypts what is sent and decrypts what arrives. It offers the same
// ccAbstractSocket interface as ccSocket, so a POP3 or IMAP session runs
// unchanged over it. It does not wait for its connection: the connect, the
// handshake and the greeting all complete while the first read pumps
// messages.
//
// Promises: nothing ever leaves unencrypted. When OpenSSL cannot be loaded
// or started the connection is not made, and a TLS failure ends it; either
// way the log says why and the waiting read fails at once. A refused or
// failed connect fails the first read at once too. The server must prove
// its identity: its certificate chain must lead to a certificate authority
// of the system or to a certificate of the trust folder, be valid now, and
// be made out to the name the socket was told (SetPeerName; else the
// address it connects to). Otherwise the session fails before any line
// goes out, and the log names the reason and the certificate's subject.
#pragma once

#include "net/LineSocketCore.h"
#include "net/async/CAsyncSocketEx.h"
#include "net/tls/CAsyncSslSocketLayer.h"

#include <memory>
#include <string>

class ccSSLSocket : public CAsyncSocketEx, public LineSocketCore {
public:
    ccSSLSocket();
    ~ccSSLSocket() override;

    // ccAbstractSocket
    bool Create() override;
    bool Create(unsigned port, int socketType, long eventMask, const char* localAddress) override;
    // Starts the connect through the TLS layer and returns at once; throws
    // (and logs) when TLS cannot run, since nothing goes out in plain text.
    bool OpenConnection(const std::string& host, unsigned port) override;
    // Ends the TLS session and gives up the handle and the chain.
    void Close() override;

    // The name the server's certificate must carry (the host name of the
    // account, or its address); without one, the address connected to.
    void SetPeerName(const std::string& name);
    // A folder of PEM files whose certificates are trusted as well.
    void SetTrustFolder(const std::string& folder);
    // The server's certificate did not verify; the session is failing.
    [[nodiscard]] bool CertificateRejected() const { return !m_sCertificateRejection.empty(); }

    // The layer's session start result (0 when TLS runs).
    int TlsStartResult() const { return m_nTlsStart; }
    // The TLS session failed (or could not start): no secure channel came up.
    [[nodiscard]] bool TlsFailed() const { return m_bTlsFailed; }

protected:
    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    int OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t parameter1, intptr_t parameter2) override;

    int ReceiveFromTransport(char* buffer, int length) override;
    // Refuses (WSAENOTCONN) once the session is gone: what waits is dropped
    // rather than sent in plain text.
    int SendToTransport(const char* data, int length) override;
    void CloseTransport() override;
    void PollReceive() override { OnReceive(0); }
    [[nodiscard]] kavrin::MessagePump& TransportPump() const override { return Pump(); }
    // Beside the core's reasons: a TLS failure (logged once, here), a failed
    // connect (text 69), a session that is gone (text 99).
    void ThrowIfBroken() override;

private:
    // Starts the client session unless it runs; the layer's result.
    int StartTls();
    // The log text for a certificate that did not verify.
    std::string CertificateRejection(long verifyResult) const;

    std::unique_ptr<CAsyncSslSocketLayer> m_pSslLayer;

    int m_nTlsStart = -1;
    bool m_bConnectFailed = false;
    int m_nConnectError = 0;
    bool m_bTlsFailed = false;
    std::string m_sTlsErrors; // error texts of the layer since the session began
    std::string m_sPeerName;
    std::string m_sCertificateRejection; // set when the certificate did not verify
};
