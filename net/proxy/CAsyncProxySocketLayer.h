// CAsyncProxySocketLayer: the socket layer that reaches the destination
// through a proxy. It connects to the proxy instead, runs the proxy's
// handshake (SOCKS4, SOCKS4A, SOCKS5 with optional user/password, or an
// HTTP/1.1 CONNECT with optional Basic credentials) and then passes
// everything through. Through a SOCKS proxy it can also have the proxy
// listen for one incoming connection (BIND). It sits above the network,
// below a TLS layer when there is one.
//
// Promises: while the handshake runs the owner sees nothing of it (reads and
// writes would block, the proxy connection's own events stay here); then the
// owner gets FD_CONNECT (or FD_ACCEPT for a listen), FD_READ and FD_WRITE.
// Every failure is reported twice: a PROXY_EVENT_ code to the owner, then
// the operation's event with an error. Replies are read to their exact
// length, so no byte of the tunnel is taken; a host name or credential the
// protocol cannot carry is refused before anything is sent. With PROXY_NONE
// the layer is transparent.
#pragma once

#include "net/async/CAsyncSocketExLayer.h"

#include <cstdint>
#include <string>

// Proxy types (ConfigureProxy, GetProxyType).
inline constexpr int PROXY_NONE = 0;
inline constexpr int PROXY_SOCKS4 = 1;
inline constexpr int PROXY_SOCKS4A = 2;
inline constexpr int PROXY_SOCKS5 = 3;
inline constexpr int PROXY_HTTP_CONNECT = 4;

// Codes of the layer-specific owner notifications (type kLayerSpecific).
inline constexpr int PROXY_EVENT_NO_CONNECTION = 1;     // the proxy cannot be reached
inline constexpr int PROXY_EVENT_REQUEST_FAILED = 2;    // 0, or a const char* valid during the call
inline constexpr int PROXY_EVENT_AUTH_TYPE_UNKNOWN = 4; // SOCKS5 chose a method we do not speak
inline constexpr int PROXY_EVENT_AUTH_FAILED = 5;       // SOCKS5 rejected user and password
inline constexpr int PROXY_EVENT_AUTH_REQUIRED = 6;     // SOCKS5 wants credentials, none are set
inline constexpr int PROXY_EVENT_CANNOT_RESOLVE = 7;    // a SOCKS4 destination name does not resolve
inline constexpr int PROXY_EVENT_LISTEN_ADDRESS = 8;    // const ProxyListenAddress*, valid during the call

// Where the proxy listens for a BIND connection, both in network order.
struct ProxyListenAddress {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

class CAsyncProxySocketLayer : public CAsyncSocketExLayer {
public:
    // The text of PROXY_EVENT_REQUEST_FAILED when the response is not HTTP.
    static constexpr const char* kNoValidHttpReply = "No valid HTTP reponse";

    CAsyncProxySocketLayer() = default;
    ~CAsyncProxySocketLayer() override = default;

    // Sets only the type.
    void ConfigureProxy(int type);
    // Type and proxy address; no credentials.
    void ConfigureProxy(int type, const std::string& host, unsigned port);
    // Type, proxy address and credentials (used by SOCKS5 and HTTP).
    void ConfigureProxy(int type, const std::string& host, unsigned port, const std::string& user,
                        const std::string& password);
    int GetProxyType() const { return m_nProxyType; }

    // The address (network order) of the peer a listen expects; only before
    // the layer is connecting. A listen keeps it.
    bool SetListenAddress(std::uint32_t addressNet);

protected:
    void OnClose(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;
    bool Accept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length) override;
    void Close() override;
    bool Connect(const sockaddr* address, socklen_t length) override;
    bool Connect(const char* host, unsigned port) override;
    bool GetPeerName(std::string& address, unsigned& port) override;
    bool GetPeerName(sockaddr* address, socklen_t* length) override;
    bool Listen(int backlog) override;
    int Receive(void* buffer, int length, int flags) override;
    int Send(const void* buffer, int length, int flags) override;

private:
    enum Operation { kNoOperation = 0, kOperationConnect = 1, kOperationListen = 2 };
    // Result of reading a reply piece.
    enum class ReadState { Complete, Waiting, Failed };

    bool Active() const { return m_nProxyType != PROXY_NONE; }
    bool Negotiating() const { return Active() && m_nOperation != kNoOperation; }
    // Refuses (false, WSAEINVAL, code 2) settings the handshake cannot carry.
    bool CheckSettings();
    // Connects to the proxy for the operation; false (code 1) when that
    // cannot start.
    bool ConnectToProxy(Operation operation);
    // FD_ACCEPT for a listen, else FD_CONNECT.
    long OperationEvent() const;
    void Reset();
    void ClearBuffers();
    // The failure path: the code, then the operation's event with the error.
    void Fail(int code, intptr_t value, int error);
    // The way is open: the operation's event, then read and write.
    void Succeed();
    bool SendRequest(const std::string& request);
    // Reads until the reply buffer holds `expected` bytes.
    ReadState ReadReply(std::size_t expected);
    // The proxy connection's own peer address (network order), or 0.
    std::uint32_t ProxyPeerAddress();
    void ReportListenAddress(std::uint32_t addressNet, std::uint16_t portNet);
    // A positive SOCKS reply carrying an address (see the .cpp).
    void TakeAddressReply(std::uint32_t addressNet, std::uint16_t portNet, int peerStep);

    void ReceiveSocks4();
    void ReceiveSocks5();
    void ReceiveHttp();
    // Reads a SOCKS5 connect or bind reply; false until it is complete (or
    // after a failure).
    bool ReadSocks5AddressReply();
    void SendSocks5Request();

    std::string m_ReplyBuf;         // the SOCKS reply being read
    std::size_t m_nReplyExpected = 0;
    std::size_t m_nReplyReceived = 0;
    std::string m_HttpReply;        // the HTTP response so far
    int m_nStep = 0;                // negotiation step, 0 = not started
    int m_nOperation = kNoOperation;
    std::uint16_t m_nDestPort = 0;  // network order
    std::uint32_t m_nDestAddr = 0;  // network order; 0 when only a name is known
    int m_nProxyType = PROXY_NONE;
    std::string m_ProxyHost;
    unsigned m_nProxyPort = 0;
    std::string m_ProxyUser;
    std::string m_ProxyPassword;
    bool m_bProxyAuth = false;
    std::string m_DestHost;         // empty when connecting by address
};
