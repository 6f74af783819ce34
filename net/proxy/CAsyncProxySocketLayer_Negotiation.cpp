// The proxy layer's handshake: the first request once the proxy connection
// stands, then the proxy's replies step by step until the way is open or the
// handshake fails.
//
// Steps: SOCKS4/4A 1 = reply to the request, 2 = the BIND peer arrived;
// SOCKS5 1 = method choice, 2 = user/password verdict, 3 = reply to the
// connect or bind request, 4 = the BIND peer arrived; HTTP 1 = response.
// Replies are read to their exact length and no further, so whatever the
// proxy sends after them belongs to the tunnel. An HTTP response is read a
// byte at a time for the same reason, and is capped in size.
#include "net/proxy/CAsyncProxySocketLayer.h"

#include "net/proxy/ProxyRequests.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <cstring>

#include <arpa/inet.h>

using namespace kavrin;

namespace {

// A proxy whose response head grows beyond this is not taken for HTTP.
constexpr std::size_t kMaxHttpReply = 16384;

const std::uint8_t* Bytes(const std::string& buffer)
{
    return reinterpret_cast<const std::uint8_t*>(buffer.data());
}

std::uint32_t AddressAt(const std::string& buffer, std::size_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

std::uint16_t PortAt(const std::string& buffer, std::size_t offset)
{
    std::uint16_t value = 0;
    std::memcpy(&value, buffer.data() + offset, sizeof value);
    return value;
}

} // namespace

void CAsyncProxySocketLayer::Fail(int code, intptr_t value, int error)
{
    const long event = OperationEvent();
    Reset();
    NotifyOwner(kLayerSpecific, code, value);
    ClearBuffers();
    PostLayerEvent(event, error, true);
}

void CAsyncProxySocketLayer::Succeed()
{
    const long event = OperationEvent();
    Reset();
    ClearBuffers();
    PostLayerEvent(event, 0, true);
    PostLayerEvent(FD_READ, 0, true);
    PostLayerEvent(FD_WRITE, 0, true);
}

bool CAsyncProxySocketLayer::SendRequest(const std::string& request)
{
    const int length = static_cast<int>(request.size());
    const int sent = LowerSend(request.data(), length, 0);
    if (sent == length)
        return true;
    // A request the socket does not take whole at the start of a
    // connection is not worth resuming.
    int error = sent < 0 ? GetLastSocketError() : WSAECONNABORTED;
    if (error == WSAEWOULDBLOCK)
        error = WSAECONNABORTED;
    Fail(PROXY_EVENT_REQUEST_FAILED, 0, error);
    return false;
}

CAsyncProxySocketLayer::ReadState CAsyncProxySocketLayer::ReadReply(std::size_t expected)
{
    if (m_ReplyBuf.size() < expected)
        m_ReplyBuf.resize(expected);
    while (m_nReplyReceived < expected) {
        const int n = LowerReceive(m_ReplyBuf.data() + m_nReplyReceived, static_cast<int>(expected - m_nReplyReceived), 0);
        if (n > 0) {
            m_nReplyReceived += static_cast<std::size_t>(n);
            continue;
        }
        const int error = n == 0 ? WSAECONNABORTED : GetLastSocketError();
        if (error == WSAEWOULDBLOCK)
            return ReadState::Waiting;
        Fail(PROXY_EVENT_REQUEST_FAILED, 0, error);
        return ReadState::Failed;
    }
    return ReadState::Complete;
}

std::uint32_t CAsyncProxySocketLayer::ProxyPeerAddress()
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (!LowerGetPeerName(reinterpret_cast<sockaddr*>(&peer), &length))
        return 0;
    return peer.sin_addr.s_addr;
}

void CAsyncProxySocketLayer::ReportListenAddress(std::uint32_t addressNet, std::uint16_t portNet)
{
    const ProxyListenAddress where{addressNet, portNet};
    NotifyOwner(kLayerSpecific, PROXY_EVENT_LISTEN_ADDRESS, reinterpret_cast<intptr_t>(&where));
}

// ---- Events ------------------------------------------------------------------

void CAsyncProxySocketLayer::OnConnect(int nErrorCode)
{
    // Unconfigured, the layer passes events on as they come, so the
    // connect stays ahead of the write that follows it.
    if (!Active()) {
        CAsyncSocketExLayer::OnConnect(nErrorCode);
        return;
    }
    if (m_nOperation == kNoOperation)
        return;
    if (nErrorCode) {
        Fail(PROXY_EVENT_NO_CONNECTION, 0, nErrorCode);
        return;
    }
    if (m_nStep != 0)
        return;
    ClearBuffers();
    const bool listen = m_nOperation == kOperationListen;
    const std::uint8_t command = listen ? proxy::kCommandBind : proxy::kCommandConnect;
    std::string request;
    switch (m_nProxyType) {
    case PROXY_SOCKS4:
    case PROXY_SOCKS4A:
        request = proxy::Socks4Request(command, m_nDestPort, m_nDestAddr, listen ? "" : m_DestHost);
        break;
    case PROXY_SOCKS5: request = proxy::Socks5Greeting(m_bProxyAuth); break;
    case PROXY_HTTP_CONNECT: {
        std::optional<std::pair<std::string, std::string>> credentials;
        if (m_bProxyAuth)
            credentials.emplace(m_ProxyUser, m_ProxyPassword);
        request = proxy::HttpConnectRequest(m_DestHost, m_nDestAddr, ntohs(m_nDestPort), credentials);
        break;
    }
    default: ++m_nStep; return;
    }
    if (SendRequest(request))
        m_nStep = 1;
}

void CAsyncProxySocketLayer::OnSend(int nErrorCode)
{
    // The owner hears of writing once the way is open (Succeed).
    if (Negotiating())
        return;
    CAsyncSocketExLayer::OnSend(nErrorCode);
}

void CAsyncProxySocketLayer::OnClose(int nErrorCode)
{
    if (Negotiating()) {
        // The proxy hung up before the way was open.
        Fail(PROXY_EVENT_REQUEST_FAILED, 0, nErrorCode ? nErrorCode : WSAECONNABORTED);
        return;
    }
    CAsyncSocketExLayer::OnClose(nErrorCode);
}

void CAsyncProxySocketLayer::OnReceive(int nErrorCode)
{
    if (!Negotiating()) {
        CAsyncSocketExLayer::OnReceive(nErrorCode);
        return;
    }
    if (nErrorCode)
        PostLayerEvent(FD_READ, nErrorCode, true);
    if (m_nStep == 0)
        return;
    switch (m_nProxyType) {
    case PROXY_SOCKS4:
    case PROXY_SOCKS4A: ReceiveSocks4(); return;
    case PROXY_SOCKS5: ReceiveSocks5(); return;
    case PROXY_HTTP_CONNECT: ReceiveHttp(); return;
    default: return;
    }
}

// A positive SOCKS reply with an address and port: for a connect the way is
// open. For a bind the first one says where the proxy listens (address 0:
// where the proxy itself is reached) and moves on to `peerStep`; the second
// one names the peer that came, which the owner talks to from then on.
void CAsyncProxySocketLayer::TakeAddressReply(std::uint32_t addressNet, std::uint16_t portNet, int peerStep)
{
    if (m_nOperation == kOperationConnect) {
        Succeed();
        return;
    }
    if (m_nStep < peerStep) {
        const std::uint32_t where = addressNet ? addressNet : ProxyPeerAddress();
        if (!where) {
            Fail(PROXY_EVENT_REQUEST_FAILED, 0, WSAECONNABORTED);
            return;
        }
        m_nStep = peerStep;
        ClearBuffers();
        ReportListenAddress(where, portNet);
        return;
    }
    if (addressNet) {
        m_nDestAddr = addressNet;
        m_nDestPort = portNet;
    }
    Succeed();
}

// ---- SOCKS4 and SOCKS4A ------------------------------------------------------

void CAsyncProxySocketLayer::ReceiveSocks4()
{
    if (ReadReply(8) != ReadState::Complete)
        return;
    const std::uint8_t* reply = Bytes(m_ReplyBuf);
    if (reply[0] != 0 || reply[1] != 90) {
        Fail(PROXY_EVENT_REQUEST_FAILED, 0, WSAECONNABORTED);
        return;
    }
    TakeAddressReply(AddressAt(m_ReplyBuf, 4), PortAt(m_ReplyBuf, 2), 2);
}

// ---- SOCKS5 --------------------------------------------------------------------

void CAsyncProxySocketLayer::SendSocks5Request()
{
    const bool listen = m_nOperation == kOperationListen;
    const auto request = proxy::Socks5Request(listen ? proxy::kCommandBind : proxy::kCommandConnect, m_nDestPort,
                                              m_nDestAddr, listen ? "" : m_DestHost);
    if (!request) {
        Fail(PROXY_EVENT_REQUEST_FAILED, 0, WSAEINVAL);
        return;
    }
    if (SendRequest(*request))
        m_nStep = 3;
}

bool CAsyncProxySocketLayer::ReadSocks5AddressReply()
{
    if (m_nReplyReceived < 5) {
        if (ReadReply(5) != ReadState::Complete)
            return false;
        const std::uint8_t* head = Bytes(m_ReplyBuf);
        const auto total = proxy::Socks5ReplyLength(head);
        if (head[0] != 5 || head[1] != 0 || !total) {
            Fail(PROXY_EVENT_REQUEST_FAILED, 0, WSAECONNABORTED);
            return false;
        }
        m_nReplyExpected = *total;
    }
    return ReadReply(m_nReplyExpected) == ReadState::Complete;
}

void CAsyncProxySocketLayer::ReceiveSocks5()
{
    switch (m_nStep) {
    case 1: {
        if (ReadReply(2) != ReadState::Complete)
            return;
        const std::uint8_t version = Bytes(m_ReplyBuf)[0];
        const std::uint8_t method = Bytes(m_ReplyBuf)[1];
        ClearBuffers();
        if (version != 5) {
            Fail(PROXY_EVENT_REQUEST_FAILED, 0, WSAECONNABORTED);
        } else if (method == 0) {
            SendSocks5Request();
        } else if (method != 2) {
            Fail(PROXY_EVENT_AUTH_TYPE_UNKNOWN, 0, WSAECONNABORTED);
        } else if (!m_bProxyAuth) {
            Fail(PROXY_EVENT_AUTH_REQUIRED, 0, WSAECONNABORTED);
        } else if (const auto credentials = proxy::Socks5Credentials(m_ProxyUser, m_ProxyPassword)) {
            if (SendRequest(*credentials))
                m_nStep = 2;
        } else {
            Fail(PROXY_EVENT_REQUEST_FAILED, 0, WSAEINVAL);
        }
        return;
    }
    case 2: {
        if (ReadReply(2) != ReadState::Complete)
            return;
        const bool accepted = Bytes(m_ReplyBuf)[1] == 0;
        ClearBuffers();
        if (!accepted) {
            Fail(PROXY_EVENT_AUTH_FAILED, 0, WSAECONNABORTED);
            return;
        }
        SendSocks5Request();
        return;
    }
    case 3:
    case 4: {
        if (!ReadSocks5AddressReply())
            return;
        // A name or an IPv6 address cannot be reported; 0 stands for it.
        const bool ipv4 = Bytes(m_ReplyBuf)[3] == 1;
        TakeAddressReply(ipv4 ? AddressAt(m_ReplyBuf, 4) : 0, PortAt(m_ReplyBuf, m_nReplyExpected - 2), 4);
        return;
    }
    default: return;
    }
}

// ---- HTTP CONNECT ----------------------------------------------------------------

void CAsyncProxySocketLayer::ReceiveHttp()
{
    for (;;) {
        char chunk[8];
        const int wanted = m_HttpReply.empty() ? static_cast<int>(sizeof chunk) : 1;
        const int n = LowerReceive(chunk, wanted, 0);
        if (n <= 0) {
            const int error = n == 0 ? WSAECONNABORTED : GetLastSocketError();
            if (error != WSAEWOULDBLOCK)
                Fail(PROXY_EVENT_REQUEST_FAILED, 0, error);
            return;
        }
        m_HttpReply.append(chunk, static_cast<std::size_t>(n));
        switch (proxy::JudgeHttpReply(m_HttpReply)) {
        case proxy::HttpReplyState::NotHttp:
            Fail(PROXY_EVENT_REQUEST_FAILED, reinterpret_cast<intptr_t>(kNoValidHttpReply), WSAECONNABORTED);
            return;
        case proxy::HttpReplyState::Refused: {
            const std::string status = proxy::HttpStatusLine(m_HttpReply);
            Fail(PROXY_EVENT_REQUEST_FAILED, reinterpret_cast<intptr_t>(status.c_str()), WSAECONNABORTED);
            return;
        }
        case proxy::HttpReplyState::Open: Succeed(); return;
        case proxy::HttpReplyState::Incomplete:
            if (m_HttpReply.size() > kMaxHttpReply) {
                Fail(PROXY_EVENT_REQUEST_FAILED, reinterpret_cast<intptr_t>(kNoValidHttpReply), WSAECONNABORTED);
                return;
            }
            break;
        }
    }
}
