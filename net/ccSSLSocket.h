// ccSSLSocket: the line socket of a mailbox account that asks for SSL/TLS.
// It offers the same ccAbstractSocket interface as ccSocket, so a POP3 or
// IMAP session runs unchanged over it, and deals in plain text lines: its one
// layer, CAsyncSslSocketLayer, encrypts what is sent and decrypts what
// arrives. Line cutting, tracing, failure texts and the polling waits follow
// ccSocket; it does not wait for its connection: the connect, the handshake
// and the greeting all complete while the first read pumps messages.
//
// Promises: nothing ever leaves unencrypted. When OpenSSL cannot be loaded
// or started the connection is not made, and a TLS failure ends it; either
// way the log says why and the waiting read fails at once. A refused or
// failed connect fails the first read at once too. Every certificate is
// accepted (the peer's identity is not checked).
#pragma once

#include "net/async/CAsyncSocketEx.h"
#include "net/KeptOutput.h"
#include "net/ccAbstractSocket.h"
#include "net/tls/CAsyncSslSocketLayer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ccSSLSocket : public CAsyncSocketEx, public ccAbstractSocket {
public:
    ccSSLSocket();
    ~ccSSLSocket() override;

    // ccAbstractSocket
    bool Create() override;
    bool Create(unsigned port, int socketType, long eventMask, const char* localAddress) override;
    bool OpenConnection(const std::string& host, unsigned port) override;
    std::string ReceiveResponse() override { return ReadResponse(); }
    std::string ReceiveLine() override { return ReadLine(); }
    bool DiscardPending() override { return DiscardLines(); }
    [[nodiscard]] int TransmitLine(const std::string& line) override { return SendLine(line); }
    void CloseConnection() override { CAsyncSocketEx::Close(); }

    // Bytes sent, or -1 (the caller repeats the rest).
    [[nodiscard]] virtual int SendRaw(const char* buffer, int length);
    // "\n" alone goes out as CR LF; anything else exactly as given. The
    // whole line is taken: what the layer cannot take yet (the handshake
    // still runs, or much ciphertext waits) goes out on its next write
    // notification. Returns the line's length, or -1.
    [[nodiscard]] virtual int SendLine(const std::string& line);
    virtual bool PumpMessages();
    virtual void LogLine(const std::string& text);
    virtual bool HasLine();
    virtual bool IsReadyToSend() { return m_bReadyToSend; }
    virtual bool DiscardLines();

    // The next complete line with its line end.
    std::string ReadLine();
    // The next line of at least three characters after leading white space.
    std::string ReadResponse();
    std::string GetPendingText() const { return m_sPartial; }
    // False for a null blob or one already remembered.
    bool RememberFingerprint(const std::uint8_t* fingerprint);
    void Abort() { m_bAbort = true; }

    // The layer's session start result (0 when TLS runs).
    int TlsStartResult() const { return m_nTlsStart; }
    // Bytes accepted by SendLine that the layer has not taken yet.
    [[nodiscard]] std::size_t PendingOutput() const { return m_Output.Pending(); }

protected:
    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    int OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t parameter1, intptr_t parameter2) override;

private:
    // Starts the client session unless it runs; the layer's result.
    int StartTls();
    // Throws when the connection cannot deliver anything any more: the
    // connect failed or TLS failed (which is logged once, here).
    void ThrowIfBroken();
    // ThrowIfBroken inside a wait, which then ends.
    void EndWaitIfBroken();
    bool LineQueued();
    std::string TakeLine();
    void Trace(const std::string& prefix, const std::string& text);
    int SendEncrypted(const char* data, int length);
    void FlushOutput();

    std::unique_ptr<CAsyncSslSocketLayer> m_pSslLayer;
    std::vector<std::array<std::uint8_t, 20>> m_Fingerprints;
    bool m_bWaiting = false;
    bool m_bReadyToSend = true;
    bool m_bAbort = false;
    std::deque<std::string> m_Lines;
    bool m_bConnected = false;
    bool m_bClosed = false;
    std::mutex m_Lock; // guards m_Lines
    std::string m_sPartial;
    kavrin::KeptOutput m_Output;

    int m_nTlsStart = -1;
    bool m_bConnectFailed = false;
    int m_nConnectError = 0;
    bool m_bTlsFailed = false;
    std::string m_sTlsErrors; // error texts of the layer since the session began
    std::string m_sTlsFailure;
};
