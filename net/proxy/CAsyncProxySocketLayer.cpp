// The proxy layer's settings and its operations: where a connect or listen
// really goes (to the proxy, with the destination kept for the handshake),
// what the owner may do while the handshake runs, and how the peer behind
// the proxy is named. The handshake itself is in _Negotiation.cpp.
#include "net/proxy/CAsyncProxySocketLayer.h"
#include "platform/pump/PortNumber.h"

#include "net/proxy/ProxyRequests.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

using namespace kavrin;

namespace {

// These texts are handed to the owner as raw pointers cast to an integer. As literals they outlive
// the notification, so no copy has to be kept.
constexpr const char* kTextUnknownType = "Unknown proxy type";
constexpr const char* kTextCredentialsTooLong = "Proxy user name or password too long";
constexpr const char* kTextHostNameUnusable = "Destination host name cannot be sent to the proxy";

} // namespace

// Switches the type alone, so host, port and credentials from an earlier call stay in force.
// Nothing is validated until a connect or listen reaches CheckSettings.
void CAsyncProxySocketLayer::ConfigureProxy(int type)
{
    m_nProxyType = type;
}

void CAsyncProxySocketLayer::ConfigureProxy(int type, const std::string& host, unsigned port)
{
    m_nProxyType = type;
    m_ProxyHost = host;
    m_nProxyPort = port;
    // Old credentials are dropped here so that they cannot be sent to a newly configured proxy.
    m_ProxyUser.clear();
    m_ProxyPassword.clear();
    m_bProxyAuth = false;
}

void CAsyncProxySocketLayer::ConfigureProxy(int type, const std::string& host, unsigned port, const std::string& user,
                                            const std::string& password)
{
    // This call has to come first: it wipes the credentials and clears m_bProxyAuth, so running it
    // after the assignments below would undo them.
    ConfigureProxy(type, host, port);
    m_ProxyUser = user;
    m_ProxyPassword = password;
    m_bProxyAuth = true;
}

bool CAsyncProxySocketLayer::SetListenAddress(std::uint32_t addressNet)
{
    // Once a connect is under way, m_nDestAddr belongs to that operation and must not change.
    if (GetLayerStatus() != kNone && GetLayerStatus() != kUnconnected)
        return false;
    // Connect overwrites this same field, so the address has to be set after any earlier connect
    // and before Listen.
    m_nDestAddr = addressNet;
    return true;
}

long CAsyncProxySocketLayer::OperationEvent() const
{
    // With no operation set this also yields FD_CONNECT, so a listen's event must be determined
    // before Reset clears m_nOperation.
    return m_nOperation == kOperationListen ? FD_ACCEPT : FD_CONNECT;
}

void CAsyncProxySocketLayer::Reset()
{
    m_nStep = 0;
    // Clearing the operation makes Negotiating() false, which opens Receive and Send to the layer
    // below. The destination and the reply buffers are left alone.
    m_nOperation = kNoOperation;
}

void CAsyncProxySocketLayer::ClearBuffers()
{
    m_ReplyBuf.clear();
    m_nReplyExpected = 0;
    m_nReplyReceived = 0;
    m_HttpReply.clear();
}

bool CAsyncProxySocketLayer::CheckSettings()
{
    const char* problem = nullptr;
    // Relies on the proxy types being consecutive, 1 to 4. A new type outside that range would be
    // refused here.
    if (m_nProxyType < PROXY_SOCKS4 || m_nProxyType > PROXY_HTTP_CONNECT)
        problem = kTextUnknownType;
    else if (m_nProxyType == PROXY_SOCKS5 && m_bProxyAuth && !proxy::Socks5Credentials(m_ProxyUser, m_ProxyPassword))
        problem = kTextCredentialsTooLong;
    if (!problem)
        return true;
    NotifyOwner(kLayerSpecific, PROXY_EVENT_REQUEST_FAILED, reinterpret_cast<intptr_t>(problem));
    // Set after the notification, because the owner's handler may make socket calls that change
    // the last error the caller is about to read.
    SetLastSocketError(WSAEINVAL);
    return false;
}

bool CAsyncProxySocketLayer::ConnectToProxy(Operation operation)
{
    if (!CheckSettings())
        return false;
    ClearBuffers();
    m_nStep = 0;
    // Set before the lower connect starts, so the owner's reads and writes are already held back
    // while the connection is pending.
    m_nOperation = operation;
    const bool started = LowerConnect(m_ProxyHost.c_str(), m_nProxyPort);
    // A pending connect returns false with WSAEWOULDBLOCK and keeps the operation alive. Callers
    // must therefore look at the last error before treating false as failure.
    if (started || GetLastSocketError() == WSAEWOULDBLOCK)
        return started;
    Reset();
    NotifyOwner(kLayerSpecific, PROXY_EVENT_NO_CONNECTION, 0); // keeps the last error
    return false;
}

bool CAsyncProxySocketLayer::Connect(const char* host, unsigned port)
{
    if (!Active())
        return LowerConnect(host, port);
    const auto networkPort = kavrin::NetworkPort(port);
    if (!host || !networkPort) {
        SetLastSocketError(WSAEINVAL);
        return false;
    }
    in_addr resolved{};
    // A dotted address is taken as it is. Only real names go through the name check and the
    // resolver.
    bool known = sockcall::ParseDottedAddress(host, resolved);
    if (!known) {
        // Checked before resolving, since even a name that resolves locally is stored and may be
        // sent to the proxy.
        if (!proxy::IsSendableHostName(host)) {
            NotifyOwner(kLayerSpecific, PROXY_EVENT_REQUEST_FAILED, reinterpret_cast<intptr_t>(kTextHostNameUnusable));
            SetLastSocketError(WSAEINVAL);
            return false;
        }
        known = sockcall::ResolveHostIPv4(host, resolved);
    }
    if (known) {
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = *networkPort;
        destination.sin_addr = resolved;
        // The qualified name bypasses virtual dispatch, so an override in a derived class is not
        // entered halfway through this call.
        const bool started =
            CAsyncProxySocketLayer::Connect(reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        // The address overload clears m_DestHost, so the name can only be stored after it returns,
        // and only if the connect is started or pending.
        if (started || GetLastSocketError() == WSAEWOULDBLOCK)
            m_DestHost = host; // an HTTP proxy is asked for the name
        return started;
    }
    // Plain SOCKS4 requests carry only an IPv4 address, so an unresolved name ends here, while the
    // other three protocols can pass the name on.
    if (m_nProxyType != PROXY_SOCKS4A && m_nProxyType != PROXY_SOCKS5 && m_nProxyType != PROXY_HTTP_CONNECT) {
        NotifyOwner(kLayerSpecific, PROXY_EVENT_CANNOT_RESOLVE, 0);
        SetLastSocketError(WSAEINVAL);
        return false;
    }
    // The proxy resolves the name.
    m_nDestPort = *networkPort;
    // Zero marks a destination known by name only. As long as it stays zero, GetPeerName answers
    // WSAENOTCONN.
    m_nDestAddr = 0;
    m_DestHost = host;
    // Pending counts as success here, so the caller gets true and learns the outcome from the
    // later event.
    if (!ConnectToProxy(kOperationConnect) && GetLastSocketError() != WSAEWOULDBLOCK)
        return false;
    return true;
}

bool CAsyncProxySocketLayer::Connect(const sockaddr* address, socklen_t length)
{
    if (!Active())
        return LowerConnect(address, length);
    if (!address || length < static_cast<socklen_t>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) {
        SetLastSocketError(WSAEAFNOSUPPORT);
        return false;
    }
    sockaddr_in destination{};
    // Copied rather than read through a cast pointer, which avoids alignment and aliasing trouble
    // with the caller's buffer.
    std::memcpy(&destination, address, sizeof destination);
    m_nDestAddr = destination.sin_addr.s_addr;
    m_nDestPort = destination.sin_port;
    // Removes the name of an earlier connect, which would otherwise be paired with this new
    // address.
    m_DestHost.clear();
    return ConnectToProxy(kOperationConnect);
}

bool CAsyncProxySocketLayer::Listen(int backlog)
{
    if (!Active())
        return LowerListen(backlog);
    if (m_nProxyType == PROXY_HTTP_CONNECT) {
        // An HTTP proxy offers no listening; CONNECT would open a tunnel to
        // nowhere.
        SetLastSocketError(WSAEOPNOTSUPP);
        return false;
    }
    // The destination address stays what SetListenAddress gave: the BIND
    // request names the peer that is expected.
    m_nDestPort = 0;
    m_DestHost.clear();
    if (!ConnectToProxy(kOperationListen) && GetLastSocketError() != WSAEWOULDBLOCK)
        return false;
    return true;
}

int CAsyncProxySocketLayer::Receive(void* buffer, int length, int flags)
{
    // Bytes arriving now belong to the proxy's replies. Handing them to the owner would break the
    // handshake, so it is told to try again later.
    if (Negotiating()) {
        SetLastSocketError(WSAEWOULDBLOCK);
        return -1;
    }
    return LowerReceive(buffer, length, flags);
}

int CAsyncProxySocketLayer::Send(const void* buffer, int length, int flags)
{
    // Owner data sent now would land in the middle of the handshake and be read by the proxy as
    // part of a request.
    if (Negotiating()) {
        SetLastSocketError(WSAEWOULDBLOCK);
        return -1;
    }
    return LowerSend(buffer, length, flags);
}

bool CAsyncProxySocketLayer::GetPeerName(std::string& address, unsigned& port)
{
    if (!Active())
        return LowerGetPeerName(address, port);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Uses the other overload so both forms give the same peer and the same errors. The port comes
    // back in network order: bytes 0x1F 0x90 become 8080.
    if (!GetPeerName(reinterpret_cast<sockaddr*>(&peer), &length))
        return false;
    address = sockcall::DottedText(peer.sin_addr);
    port = ntohs(peer.sin_port);
    return true;
}

bool CAsyncProxySocketLayer::GetPeerName(sockaddr* address, socklen_t* length)
{
    if (!Active())
        return LowerGetPeerName(address, length);
    if (GetLayerStatus() == kNone) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (GetLayerStatus() != kConnected || m_nDestAddr == 0 || m_nDestPort == 0) {
        SetLastSocketError(WSAENOTCONN);
        return false;
    }
    sockaddr_in proxyEnd{};
    socklen_t proxyLength = sizeof proxyEnd;
    // The proxy's address is fetched only to confirm that the lower connection still has a peer;
    // the value itself is discarded.
    if (!LowerGetPeerName(reinterpret_cast<sockaddr*>(&proxyEnd), &proxyLength))
        return false;
    // The owner sees the peer behind the proxy.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = m_nDestPort;
    peer.sin_addr.s_addr = m_nDestAddr;
    if (address && length) {
        // Copies no more than the caller has room for, then reports the full size. A buffer of 8
        // bytes receives 8, and the larger length shows that the address was cut.
        std::memcpy(address, &peer, std::min<std::size_t>(*length, sizeof peer));
        *length = sizeof peer;
    }
    return true;
}

bool CAsyncProxySocketLayer::Accept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length)
{
    if (!Active())
        return LowerAccept(newSocket, address, length);
    // After FD_ACCEPT the connection to the proxy itself carries the
    // accepted peer's data; no new socket is made.
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // Fails unless the layer is connected with a known peer address and port. newSocket is left
    // untouched, so the caller goes on using this socket.
    if (!GetPeerName(reinterpret_cast<sockaddr*>(&peer), &peerLength))
        return false;
    if (address && length) {
        std::memcpy(address, &peer, std::min<std::size_t>(*length, sizeof peer));
        *length = sizeof peer;
    }
    return true;
}

void CAsyncProxySocketLayer::Close()
{
    // The type and port stay; host and credentials must be configured again.
    m_ProxyHost.clear();
    m_ProxyUser.clear();
    m_ProxyPassword.clear();
    m_DestHost.clear();
    ClearBuffers();
    // Ends any running negotiation before the lower layer closes.
    Reset();
    LowerClose();
}
