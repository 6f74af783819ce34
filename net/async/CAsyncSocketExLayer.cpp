/*
 * Forms one link of the chain between a socket and the network. An operation goes down through its
 * Lower counterpart to the next layer, and the bottom layer carries it out on the owner's handle.
 * Events enter through DispatchEvent, which checks them against this layer's status, and travel up
 * through the On handlers until PassToOwner applies the owner's mask. Each layer keeps its own
 * status and pending error, and both decide whether LowerSend, LowerReceive and LowerShutDown may
 * proceed. Create must come first, since it takes the status out of kNone.
 */
#include "net/async/CAsyncSocketExLayer.h"
#include "platform/pump/PortNumber.h"

#include "net/async/CAsyncSocketEx.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/WinsockErrors.h"

#include <arpa/inet.h>

using namespace kavrin;

// Walks down to the present bottom and links the new layer beneath it, overwriting links left from
// an earlier chain. The owner argument counts only if the bottom layer has no owner of its own.
CAsyncSocketExLayer* CAsyncSocketExLayer::AppendLayer(CAsyncSocketExLayer* newLayer, CAsyncSocketEx* owner)
{
    if (m_pLowerLayer)
        return m_pLowerLayer->AppendLayer(newLayer, owner);
    newLayer->m_pUpperLayer = this;
    newLayer->m_pOwner = m_pOwner ? m_pOwner : owner;
    newLayer->m_pLowerLayer = nullptr;
    m_pLowerLayer = newLayer;
    return newLayer;
}

// ---- Events going up ---------------------------------------------------------

void CAsyncSocketExLayer::PassToOwner(long event, int error)
{
    // Layers see each event of the handle, so this is where the owner's choice of events takes
    // effect. An event outside the mask ends here silently.
    if (m_pOwner && (m_pOwner->m_lEvents & event))
        m_pOwner->DeliverToHandler(event, error);
}

// This and the four handlers below call the layer above directly, without its DispatchEvent.
// PostLayerEvent with passUp is the route that takes an event through the status check of the
// layer above.
void CAsyncSocketExLayer::OnAccept(int nErrorCode)
{
    m_pUpperLayer ? m_pUpperLayer->OnAccept(nErrorCode) : PassToOwner(FD_ACCEPT, nErrorCode);
}

void CAsyncSocketExLayer::OnClose(int nErrorCode)
{
    m_pUpperLayer ? m_pUpperLayer->OnClose(nErrorCode) : PassToOwner(FD_CLOSE, nErrorCode);
}

void CAsyncSocketExLayer::OnConnect(int nErrorCode)
{
    m_pUpperLayer ? m_pUpperLayer->OnConnect(nErrorCode) : PassToOwner(FD_CONNECT, nErrorCode);
}

void CAsyncSocketExLayer::OnReceive(int nErrorCode)
{
    m_pUpperLayer ? m_pUpperLayer->OnReceive(nErrorCode) : PassToOwner(FD_READ, nErrorCode);
}

void CAsyncSocketExLayer::OnSend(int nErrorCode)
{
    m_pUpperLayer ? m_pUpperLayer->OnSend(nErrorCode) : PassToOwner(FD_WRITE, nErrorCode);
}

// The first error is final for this layer: its handler hears of it once, and later events are
// dropped. A read event with error 10054 turns kConnected into kAborted and calls
// OnReceive(10054); a close event after it goes no further.
void CAsyncSocketExLayer::DispatchEvent(long event, int error)
{
    if (m_nPendingError)
        return;
    // Stored before the handler runs, so a Send or Receive made from inside the handler already
    // fails with this same error.
    m_nPendingError = error;

    // Each event is taken only in the state it belongs to; the state moves
    // before the handler runs, to "aborted" when the event brings an error.
    auto enter = [&](int state) { SetLayerStatus(error ? kAborted : state); };
    switch (event) {
    // Without an error these two kinds, and the write event below, leave the status at kConnected,
    // as they may come many times during a connection.
    case FD_READ:
    case CAsyncSocketEx::FD_FORCEREAD:
        if (m_nLayerStatus != kConnected)
            return;
        if (error)
            SetLayerStatus(kAborted);
        OnReceive(error);
        return;
    case FD_WRITE:
        if (m_nLayerStatus != kConnected)
            return;
        if (error)
            SetLayerStatus(kAborted);
        OnSend(error);
        return;
    case FD_CONNECT:
        if (m_nLayerStatus != kConnecting)
            return;
        enter(kConnected);
        OnConnect(error);
        return;
    case FD_ACCEPT:
        if (m_nLayerStatus != kListening)
            return;
        enter(kConnected);
        OnAccept(error);
        return;
    case FD_CLOSE:
        if (m_nLayerStatus != kConnected)
            return;
        enter(kClosed);
        OnClose(error);
        return;
    default:
        return;
    }
}

// The status changes at once although the event is delivered later, so transfers in between
// already see the new state. Without a handle nothing changes and the answer is false.
bool CAsyncSocketExLayer::PostLayerEvent(long event, int error, bool passUp)
{
    if (!m_pOwner || m_pOwner->m_hSocket == CAsyncSocketEx::kInvalidSocket)
        return false;
    if (event == FD_CONNECT && error) {
        SetLayerStatus(kAborted);
        m_nPendingError = error;
    } else if (event == FD_CLOSE) {
        SetLayerStatus(error ? kAborted : kClosed);
        if (error)
            m_nPendingError = error;
    }
    // The top layer has no upper layer, and PostEvent takes the resulting null as the owner
    // itself. With passUp, then, the event reaches whoever stands above, layer or owner.
    return m_pOwner->PostEvent(passUp ? m_pUpperLayer : this, event, error);
}

// The new value is stored before the owner is told, so a handler that looks at the layer sees the
// new state. Setting the same state again sends no notice.
void CAsyncSocketExLayer::SetLayerStatus(int state)
{
    const int old = m_nLayerStatus;
    m_nLayerStatus = state;
    if (old != state)
        NotifyOwner(kLayerStatusChanged, state, old);
}

// The owner's handler may make socket calls of its own. Restoring the last error keeps the result
// of the operation that caused the notice, which callers further up still read. A layer without an
// owner gets 0.
int CAsyncSocketExLayer::NotifyOwner(int type, intptr_t parameter1, intptr_t parameter2)
{
    if (!m_pOwner)
        return 0;
    const int lastError = GetLastSocketError();
    const int answer = m_pOwner->OnLayerNotify(this, type, parameter1, parameter2);
    SetLastSocketError(lastError);
    return answer;
}

// ---- Operations going down ---------------------------------------------------

bool CAsyncSocketExLayer::Accept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length)
{
    return LowerAccept(newSocket, address, length);
}
void CAsyncSocketExLayer::Close() { LowerClose(); }
bool CAsyncSocketExLayer::Connect(const sockaddr* address, socklen_t length) { return LowerConnect(address, length); }
bool CAsyncSocketExLayer::Connect(const char* host, unsigned port) { return LowerConnect(host, port); }
bool CAsyncSocketExLayer::Create(unsigned port, int socketType, long eventMask, const char* address)
{
    return LowerCreate(port, socketType, eventMask, address);
}
bool CAsyncSocketExLayer::GetPeerName(std::string& address, unsigned& port) { return LowerGetPeerName(address, port); }
bool CAsyncSocketExLayer::GetPeerName(sockaddr* address, socklen_t* length) { return LowerGetPeerName(address, length); }
bool CAsyncSocketExLayer::Listen(int backlog) { return LowerListen(backlog); }
int CAsyncSocketExLayer::Receive(void* buffer, int length, int flags) { return LowerReceive(buffer, length, flags); }
int CAsyncSocketExLayer::Send(const void* buffer, int length, int flags) { return LowerSend(buffer, length, flags); }
bool CAsyncSocketExLayer::ShutDown(int how) { return LowerShutDown(how); }

// The pending error is tested first so that the caller learns the real cause: after a reset with
// 10054 each attempt reports 10054, not a general "not connected". kClosed is let through, which
// leaves the answer to the layer below or to the system.
bool CAsyncSocketExLayer::CanTransfer() const
{
    if (m_nPendingError) {
        SetLastSocketError(m_nPendingError);
        return false;
    }
    if (m_nLayerStatus == kNone) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (m_nLayerStatus == kUnconnected || m_nLayerStatus == kConnecting || m_nLayerStatus == kListening) {
        SetLastSocketError(WSAENOTCONN);
        return false;
    }
    return true;
}

int CAsyncSocketExLayer::LowerSend(const void* buffer, int length, int flags)
{
    if (!CanTransfer())
        return -1;
    if (m_pLowerLayer)
        return m_pLowerLayer->Send(buffer, length, flags);
    return sockcall::Send(m_pOwner->Pump(), m_pOwner->PumpId(), m_pOwner->m_hSocket, buffer, length, flags);
}

int CAsyncSocketExLayer::LowerReceive(void* buffer, int length, int flags)
{
    if (!CanTransfer())
        return -1;
    if (m_pLowerLayer)
        return m_pLowerLayer->Receive(buffer, length, flags);
    return sockcall::Receive(m_pOwner->Pump(), m_pOwner->PumpId(), m_pOwner->m_hSocket, buffer, length, flags);
}

bool CAsyncSocketExLayer::LowerShutDown(int how)
{
    if (!CanTransfer())
        return false;
    if (m_pLowerLayer)
        return m_pLowerLayer->ShutDown(how);
    if (::shutdown(m_pOwner->m_hSocket, how) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

// The call runs down to the bottom layer, which opens the handle on the owner's behalf. On the way
// back each layer marks itself kUnconnected, the lowest first.
bool CAsyncSocketExLayer::LowerCreate(unsigned port, int socketType, long eventMask, const char* address)
{
    bool created;
    if (m_pLowerLayer) {
        created = m_pLowerLayer->Create(port, socketType, eventMask, address);
    } else {
        CAsyncSocketEx& owner = *m_pOwner;
        const int handle = sockcall::OpenSocket(socketType);
        created = handle >= 0;
        if (created) {
            owner.TakeHandle(handle, socketType);
            owner.AsyncSelect(eventMask); // with layers: only recorded
            // The chain hears every event of the handle; the owner's mask
            // filters what reaches the owner.
            owner.Pump().SelectEvents(owner.PumpId(), FD_ALL_EVENTS);
            created = owner.Bind(port, address);
        }
        if (!created) {
            // Closing the owner also sets the layers to kNone and forgets the chain, so they must
            // be attached again before another try. The error is kept across this because closing
            // may replace it.
            const int error = GetLastSocketError();
            owner.Close();
            SetLastSocketError(error);
        }
    }
    if (created)
        SetLayerStatus(kUnconnected);
    return created;
}

// Only the bottom layer needs the address, so the name travels down as text and a layer on the way
// can still see it. A bad port or an unresolved name returns before any status changes.
bool CAsyncSocketExLayer::LowerConnect(const char* host, unsigned port)
{
    bool started;
    if (m_pLowerLayer) {
        started = m_pLowerLayer->Connect(host, port);
    } else {
        const auto networkPort = kavrin::NetworkPort(port);
        if (!networkPort) {
            SetLastSocketError(WSAEINVAL);
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = *networkPort;
        // The bottom of a chain resolves a name itself, blocking.
        if (!sockcall::ParseDottedAddress(host, address.sin_addr)
            && !sockcall::ResolveHostIPv4(host, address.sin_addr)) {
            SetLastSocketError(WSAEINVAL);
            return false;
        }
        if (m_pOwner->m_hSocket == CAsyncSocketEx::kInvalidSocket) {
            SetLastSocketError(WSAENOTSOCK);
            return false;
        }
        started = sockcall::Connect(m_pOwner->Pump(), m_pOwner->PumpId(), m_pOwner->m_hSocket, address);
    }
    // A result of false with WSAEWOULDBLOCK means that the connection is under way, so it counts
    // as started for the status while the caller still gets false.
    if (started || GetLastSocketError() == WSAEWOULDBLOCK) {
        // The layer above makes the same test on the same last error, so the value must survive
        // the status change at each level. If it were lost, the upper layers would not enter
        // kConnecting.
        const int error = GetLastSocketError();
        SetLayerStatus(kConnecting);
        SetLastSocketError(error);
    }
    return started;
}

// Takes a ready address and so cannot block on a name. The bottom layer accepts IPv4 only and
// checks pointer, length and family in that order, since the family can be read only from a buffer
// that is large enough.
bool CAsyncSocketExLayer::LowerConnect(const sockaddr* address, socklen_t length)
{
    bool started;
    if (m_pLowerLayer) {
        started = m_pLowerLayer->Connect(address, length);
    } else if (m_pOwner->m_hSocket == CAsyncSocketEx::kInvalidSocket) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    } else if (!address || length < static_cast<socklen_t>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) {
        SetLastSocketError(WSAEAFNOSUPPORT);
        return false;
    } else {
        started = sockcall::Connect(m_pOwner->Pump(), m_pOwner->PumpId(), m_pOwner->m_hSocket,
                                    *reinterpret_cast<const sockaddr_in*>(address));
    }
    if (started || GetLastSocketError() == WSAEWOULDBLOCK) {
        const int error = GetLastSocketError();
        SetLayerStatus(kConnecting);
        SetLastSocketError(error);
    }
    return started;
}

// Each layer enters kListening on the way back up, and only after success. DispatchEvent accepts
// FD_ACCEPT in that state alone.
bool CAsyncSocketExLayer::LowerListen(int backlog)
{
    bool listening;
    if (m_pLowerLayer) {
        listening = m_pLowerLayer->Listen(backlog);
    } else if (m_pOwner->m_hSocket == CAsyncSocketEx::kInvalidSocket) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    } else {
        listening = sockcall::Listen(m_pOwner->Pump(), m_pOwner->PumpId(), m_pOwner->m_hSocket, backlog);
    }
    if (listening)
        SetLayerStatus(kListening);
    return listening;
}

// The handle work is left to the owner's AcceptOnHandle, so a socket with layers and one without
// accept in the same way.
bool CAsyncSocketExLayer::LowerAccept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length)
{
    if (m_pLowerLayer)
        return m_pLowerLayer->Accept(newSocket, address, length);
    return m_pOwner->AcceptOnHandle(newSocket, address, length);
}

// A layer without an owner asks with the invalid handle, so the failure is reported by
// EndpointName and not by a null access.
bool CAsyncSocketExLayer::LowerGetPeerName(std::string& address, unsigned& port)
{
    if (m_pLowerLayer)
        return m_pLowerLayer->GetPeerName(address, port);
    return sockcall::EndpointName(m_pOwner ? m_pOwner->m_hSocket : CAsyncSocketEx::kInvalidSocket, true, address,
                                  port);
}

bool CAsyncSocketExLayer::LowerGetPeerName(sockaddr* address, socklen_t* length)
{
    if (m_pLowerLayer)
        return m_pLowerLayer->GetPeerName(address, length);
    if (!m_pOwner || m_pOwner->m_hSocket == CAsyncSocketEx::kInvalidSocket) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (::getpeername(m_pOwner->m_hSocket, address, length) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

// The handle is not closed here; CAsyncSocketEx::Close does that after this call has passed down
// the chain. Each layer drops to kNone before the one below it, so the owner gets the notices from
// top to bottom.
void CAsyncSocketExLayer::LowerClose()
{
    SetLayerStatus(kNone);
    if (m_pLowerLayer)
        m_pLowerLayer->Close();
}
