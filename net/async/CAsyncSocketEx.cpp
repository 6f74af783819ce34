/*
 * Runs a non-blocking IPv4 socket on its thread's message pump. With a chain, connection and
 * transfer calls enter at m_pTopLayer and reach this object's handle at the bottom; without one
 * they go straight to sockcall. Events come back through OnNetworkEvent, or later through
 * OnPostedMessage, and end in a handler or in a layer's DispatchEvent. Deferred work carries
 * numbers instead of pointers, a look-up serial or a chain generation with a position, and these
 * are compared with the current state on arrival so that stale messages fall away. Close ends the
 * handle, the chain and the look-up together.
 */
#include "net/async/CAsyncSocketEx.h"
#include "platform/pump/PortNumber.h"

#include "core/crash/CrashHandler.h"
#include "net/async/CAsyncSocketExLayer.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <sys/socket.h>

using namespace kavrin;

namespace {

// Posted message codes, in the numbering of the helper window they replace.
constexpr std::uint32_t kLayerEventCode = 0x400;  // an event for a layer or the socket, by chain position
constexpr std::uint32_t kLookupDoneCode = 0x401;  // a host look-up finished
constexpr std::uint32_t kSocketEventCode = 0x402; // a synthetic event of a socket without layers

// The low 16 bits hold the event and the bits above them the error: event 0x20 with error 10054
// (0x2746) gives 0x27460020. EventOf and ErrorOf take the word apart again, so all three must
// agree on the shift.
std::int64_t EventWord(long event, int error)
{
    return static_cast<std::int64_t>(event % 0xFFFF) | (static_cast<std::int64_t>(error) << 16);
}

long EventOf(std::int64_t word) { return static_cast<long>(word & 0xFFFF); }
int ErrorOf(std::int64_t word) { return static_cast<int>(word >> 16); }

// One count serves the sockets of all threads, hence the atomic. It starts at 1 and moves on with
// each look-up, so a late answer cannot match a newer look-up, even one of the same socket.
std::uint64_t NextLookupSerial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

} // namespace

// Its existence means that an answer is awaited. The resolver thread gets a copy of the serial and
// never this object, so it needs no lock.
struct CAsyncSocketEx::PendingLookup {
    std::uint64_t serial = 0;
};

CAsyncSocketEx::CAsyncSocketEx() : m_Registration(*this) {}

CAsyncSocketEx::~CAsyncSocketEx()
{
    // A derived socket closes its chain while its layers still exist; what is
    // left here is the handle and a pending look-up.
    CAsyncSocketEx::Close();
}

int CAsyncSocketEx::GetLastError()
{
    return GetLastSocketError();
}

// The caller must have given up any earlier handle, because the old value is simply overwritten.
// The event mask is not touched here; Create, Attach and the bottom layer's LowerCreate set it
// afterwards.
void CAsyncSocketEx::TakeHandle(int handle, int socketType)
{
    m_hSocket = handle;
    m_nSocketType = socketType;
    Pump().WatchSocket(PumpId(), handle, sockcall::RoleOf(socketType));
}

bool CAsyncSocketEx::Create(unsigned port, int socketType, long eventMask, const char* localAddress)
{
    if (m_hSocket != kInvalidSocket) {
        SetLastSocketError(WSAEALREADY);
        return false;
    }
    if (m_pTopLayer)
        return m_pTopLayer->Create(port, socketType, eventMask, localAddress);
    const int handle = sockcall::OpenSocket(socketType);
    if (handle < 0)
        return false;
    TakeHandle(handle, socketType);
    if (!AsyncSelect(eventMask) || !Bind(port, localAddress)) {
        // Close may change the thread's last error, so the cause of the failure is kept across it
        // for the caller.
        const int error = GetLastSocketError();
        Close();
        SetLastSocketError(error);
        return false;
    }
    return true;
}

bool CAsyncSocketEx::Bind(unsigned port, const char* localAddress)
{
    return sockcall::Bind(m_hSocket, port, localAddress);
}

bool CAsyncSocketEx::Bind(const sockaddr* address, socklen_t length)
{
    if (m_hSocket == kInvalidSocket) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (::bind(m_hSocket, address, length) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

// Without a chain the pump filters by this mask. With one it takes effect in PassToOwner and
// OnPostedMessage: FD_READ | FD_CLOSE then hides a connect event from the owner but not from the
// layers.
bool CAsyncSocketEx::AsyncSelect(long eventMask)
{
    m_lEvents = eventMask;
    // A chain selected every event for the handle when it made it; only the
    // owner's share is filtered, when the top layer passes events on.
    if (m_pTopLayer)
        return true;
    return sockcall::SelectEvents(Pump(), PumpId(), m_hSocket, eventMask);
}

bool CAsyncSocketEx::Connect(const char* host, unsigned port)
{
    if (m_pTopLayer)
        return m_pTopLayer->Connect(host, port);
    const auto networkPort = kavrin::NetworkPort(port);
    if (!networkPort) {
        SetLastSocketError(WSAEINVAL);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = *networkPort;
    // A dotted address needs no thread. The other overload repeats the handle check, so a missing
    // handle still ends in WSAENOTSOCK.
    if (sockcall::ParseDottedAddress(host, address.sin_addr))
        return Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (!host || m_hSocket == kInvalidSocket) {
        SetLastSocketError(m_hSocket == kInvalidSocket ? WSAENOTSOCK : WSAEINVAL);
        return false;
    }

    // The system resolver blocks; it runs on a thread of its own and reports
    // back through the pump. Only the newest look-up of this socket counts.
    CancelLookup();
    m_pLookup = std::make_shared<PendingLookup>();
    m_pLookup->serial = NextLookupSerial();
    m_nLookupPort = port;
    try {
        // The thread is detached and may outlive the socket, so it captures the pump's inbox, the
        // id, the serial and its own copy of the name, but not this.
        kavrin::StartThread([inbox = Pump().Inbox(), id = PumpId(), serial = m_pLookup->serial, name = std::string(host)] {
            in_addr resolved{};
            const bool found = sockcall::ResolveHostIPv4(name.c_str(), resolved);
            PostedMessage done;
            done.code = kLookupDoneCode;
            done.param1 = static_cast<std::int64_t>(serial);
            done.param2 = found ? static_cast<std::int64_t>(resolved.s_addr) : -1;
            inbox->Post(id, std::move(done));
        }).detach();
    } catch (const std::system_error&) {
        m_pLookup.reset();
        SetLastSocketError(WSAENOBUFS);
        return false;
    }
    SetLastSocketError(WSAEWOULDBLOCK);
    return true;
}

bool CAsyncSocketEx::Connect(const sockaddr* address, socklen_t length)
{
    if (m_pTopLayer)
        return m_pTopLayer->Connect(address, length);
    if (m_hSocket == kInvalidSocket) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    }
    if (!address || length < static_cast<socklen_t>(sizeof(sockaddr_in)) || address->sa_family != AF_INET) {
        SetLastSocketError(WSAEAFNOSUPPORT);
        return false;
    }
    return sockcall::Connect(Pump(), PumpId(), m_hSocket, *reinterpret_cast<const sockaddr_in*>(address));
}

// Runs on the socket's thread. If look-up 7 was cancelled or replaced by 8, the answer with serial
// 7 ends here without a handler call.
void CAsyncSocketEx::LookupDone(std::uint64_t serial, bool found, in_addr address, int error)
{
    if (!m_pLookup || m_pLookup->serial != serial)
        return;
    // Cleared before any handler runs: OnConnect may start another look-up, and clearing
    // afterwards would throw that one away.
    m_pLookup.reset();
    if (!found) {
        OnConnect(error);
        return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Checked by Connect before the look-up started.
    target.sin_port = kavrin::NetworkPort(m_nLookupPort).value_or(0);
    target.sin_addr = address;
    // Connect by name has already returned true, so a failure at this point can only be told
    // through OnConnect. WSAEWOULDBLOCK is no failure; the outcome follows as a connect event.
    if (!Connect(reinterpret_cast<const sockaddr*>(&target), sizeof target)
        && GetLastSocketError() != WSAEWOULDBLOCK)
        OnConnect(GetLastSocketError());
}

// The resolver thread is not stopped. Its answer still arrives, and LookupDone drops it for want
// of a matching serial.
void CAsyncSocketEx::CancelLookup()
{
    m_pLookup.reset();
    m_nLookupPort = 0;
}

int CAsyncSocketEx::Receive(void* buffer, int length, int flags)
{
    if (m_pTopLayer)
        return m_pTopLayer->Receive(buffer, length, flags);
    return sockcall::Receive(Pump(), PumpId(), m_hSocket, buffer, length, flags);
}

int CAsyncSocketEx::Send(const void* buffer, int length, int flags)
{
    if (m_pTopLayer)
        return m_pTopLayer->Send(buffer, length, flags);
    return sockcall::Send(Pump(), PumpId(), m_hSocket, buffer, length, flags);
}

// The layers go first, so their status notices reach the owner while the handle is still open. The
// chain is forgotten but its layers are not deleted, and they must be attached again before the
// next Create. A second call finds nothing left to do.
void CAsyncSocketEx::Close()
{
    if (m_pTopLayer)
        m_pTopLayer->Close();
    if (m_hSocket != kInvalidSocket) {
        sockcall::Close(Pump(), PumpId(), m_hSocket);
        m_hSocket = kInvalidSocket;
    }
    DetachAllLayers();
    CancelLookup();
}

bool CAsyncSocketEx::Listen(int backlog)
{
    if (m_pTopLayer)
        return m_pTopLayer->Listen(backlog);
    return sockcall::Listen(Pump(), PumpId(), m_hSocket, backlog);
}

bool CAsyncSocketEx::Accept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length)
{
    if (m_pTopLayer)
        return m_pTopLayer->Accept(newSocket, address, length);
    return AcceptOnHandle(newSocket, address, length);
}

// The new handle is registered with the pump of newSocket, not with this socket's pump. Layers of
// the listening socket are not carried over.
bool CAsyncSocketEx::AcceptOnHandle(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length)
{
    sockaddr_in peer{};
    const int handle = sockcall::Accept(Pump(), PumpId(), m_hSocket, &peer);
    if (handle < 0)
        return false;
    newSocket.TakeHandle(handle, SOCK_STREAM);
    newSocket.Pump().OnAccepted(newSocket.PumpId());
    if (address && length) {
        // Follows the accept() convention: at most *length bytes are copied, yet *length returns
        // the full size. A caller offering 8 bytes gets 8 and reads back 16.
        const socklen_t n = std::min<socklen_t>(*length, sizeof peer);
        std::memcpy(address, &peer, n);
        *length = sizeof peer;
    }
    return true;
}

bool CAsyncSocketEx::ShutDown(int how)
{
    if (m_pTopLayer)
        return m_pTopLayer->ShutDown(SHUT_WR);
    return sockcall::ShutDown(m_hSocket, how);
}

bool CAsyncSocketEx::GetPeerName(std::string& address, unsigned& port)
{
    if (m_pTopLayer)
        return m_pTopLayer->GetPeerName(address, port);
    return sockcall::EndpointName(m_hSocket, true, address, port);
}

bool CAsyncSocketEx::GetPeerName(sockaddr* address, socklen_t* length)
{
    if (m_pTopLayer)
        return m_pTopLayer->GetPeerName(address, length);
    return sockcall::RawEndpoint(m_hSocket, true, address, length);
}

// The local end is read from the handle even when there is a chain, whereas GetPeerName asks the
// layers first.
bool CAsyncSocketEx::GetSockName(std::string& address, unsigned& port) const
{
    return sockcall::EndpointName(m_hSocket, false, address, port);
}

bool CAsyncSocketEx::GetSockName(sockaddr* address, socklen_t* length) const
{
    return sockcall::RawEndpoint(m_hSocket, false, address, length);
}

bool CAsyncSocketEx::GetSockOpt(int option, void* value, socklen_t* length, int level) const
{
    return sockcall::GetOption(m_hSocket, level, option, value, length);
}

bool CAsyncSocketEx::SetSockOpt(int option, const void* value, socklen_t length, int level)
{
    return sockcall::SetOption(m_hSocket, level, option, value, length);
}

// Descriptor 0 is refused along with -1. The handle may already be listening or connected, and the
// pump saw neither happen, so it is told before events are selected.
bool CAsyncSocketEx::Attach(int handle, long eventMask)
{
    if (handle == kInvalidSocket || handle == 0)
        return false;
    const sockcall::HandleFacts facts = sockcall::DescribeHandle(handle);
    TakeHandle(handle, facts.type);
    if (facts.listening)
        Pump().OnListening(PumpId());
    else if (facts.connected)
        Pump().OnAccepted(PumpId());
    return AsyncSelect(eventMask);
}

// Ownership passes to the caller, who gets -1 if there was no handle. The chain and a pending
// look-up stay as they are, unlike after Close.
int CAsyncSocketEx::Detach()
{
    const int handle = m_hSocket;
    if (handle != kInvalidSocket)
        Pump().UnwatchSocket(PumpId());
    m_hSocket = kInvalidSocket;
    return handle;
}

// With a chain the event is addressed to the owner, not to the layers, and is checked against the
// mask on arrival. Without one the mask is not consulted.
bool CAsyncSocketEx::PostSocketEvent(long event)
{
    if (m_hSocket == kInvalidSocket)
        return false;
    event %= 0xFFFF;
    if (m_pTopLayer)
        return PostEvent(nullptr, event, 0);
    PostedMessage message;
    message.code = kSocketEventCode;
    message.param2 = EventWord(event, 0);
    // A forced read counts as a read, so it cannot start a second OnReceive while one is still
    // running.
    message.exclusiveKind = event == FD_FORCEREAD ? FD_READ : event;
    Pump().Post(PumpId(), std::move(message));
    return true;
}

// Refused once a handle exists, because the layers' states are built up from Create onwards. The
// socket only links the layer; the caller keeps it alive until the chain is closed or detached.
bool CAsyncSocketEx::AttachLayer(CAsyncSocketExLayer* layer)
{
    if (!layer || m_hSocket != kInvalidSocket)
        return false;
    if (!m_pTopLayer) {
        layer->m_pOwner = this;
        layer->m_pUpperLayer = nullptr;
        layer->m_pLowerLayer = nullptr;
        m_pTopLayer = layer;
    } else {
        m_pTopLayer->AppendLayer(layer, this);
    }
    m_pBottomLayer = layer;
    ++m_nChainGeneration;
    return true;
}

// The new generation makes layer events already in the queue stale. The layers keep their own
// links until they are attached again.
void CAsyncSocketEx::DetachAllLayers()
{
    if (m_pTopLayer || m_pBottomLayer)
        ++m_nChainGeneration;
    m_pTopLayer = nullptr;
    m_pBottomLayer = nullptr;
}

int CAsyncSocketEx::OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t parameter1, intptr_t parameter2)
{
    (void)layer, (void)type, (void)parameter1, (void)parameter2;
    return 1;
}

// Positions count down from the top: 0 is the socket itself, 1 the top layer, 2 the one below it,
// and -1 a layer that is not in the chain.
int CAsyncSocketEx::LayerOrdinal(const CAsyncSocketExLayer* layer) const
{
    if (!layer)
        return 0;
    int ordinal = 1;
    for (const CAsyncSocketExLayer* l = m_pTopLayer; l; l = l->m_pLowerLayer, ++ordinal) {
        if (l == layer)
            return ordinal;
    }
    return -1;
}

// Reverses LayerOrdinal for positions from 1 up. Asking a chain of two for position 3 runs off the
// bottom and gives null.
CAsyncSocketExLayer* CAsyncSocketEx::LayerAt(int ordinal) const
{
    CAsyncSocketExLayer* layer = m_pTopLayer;
    for (int i = 1; layer && i < ordinal; ++i)
        layer = layer->m_pLowerLayer;
    return ordinal >= 1 ? layer : nullptr;
}

bool CAsyncSocketEx::PostEvent(const CAsyncSocketExLayer* layer, long event, int error)
{
    const int ordinal = LayerOrdinal(layer);
    if (ordinal < 0)
        return false;
    PostedMessage message;
    message.code = kLayerEventCode;
    // Generation 3 and the second layer give 0x300000002. A position alone would not do, since a
    // later chain has a second layer too.
    message.param1 = (static_cast<std::int64_t>(m_nChainGeneration) << 32) | ordinal;
    message.param2 = EventWord(event, error);
    // The owner's handlers may wait and pump; they get no second event of a
    // kind while one runs, as with network events.
    if (ordinal == 0)
        message.exclusiveKind = (event & FD_FORCEREAD) ? FD_READ : event;
    Pump().Post(PumpId(), std::move(message));
    return true;
}

// An earlier handler may have read the bytes that this event announced, and then it is dropped. If
// the query itself fails, its error is put into the event, which is then delivered.
bool CAsyncSocketEx::ReadEventWanted(int& error) const
{
    const int waiting = sockcall::BytesWaiting(m_hSocket);
    if (waiting < 0)
        error = GetLastSocketError();
    return waiting != 0 || error != 0;
}

void CAsyncSocketEx::DeliverToHandler(long event, int error)
{
    switch (event) {
    case FD_READ:
    case FD_FORCEREAD: OnReceive(error); break;
    case FD_WRITE: OnSend(error); break;
    case FD_CONNECT: OnConnect(error); break;
    case FD_ACCEPT: OnAccept(error); break;
    case FD_CLOSE: OnClose(error); break;
    default: break; // out-of-band data is not taken
    }
}

// The handle may have been closed after the event was raised. The mask is not checked here: the
// pump has applied it for a plain socket, and PassToOwner does so above a chain.
void CAsyncSocketEx::OnNetworkEvent(long event, int error)
{
    if (m_hSocket == kInvalidSocket)
        return;
    if (event == FD_READ && !ReadEventWanted(error))
        return;
    if (m_pBottomLayer)
        m_pBottomLayer->DispatchEvent(event, error);
    else
        DeliverToHandler(event, error);
}

void CAsyncSocketEx::OnPostedMessage(const PostedMessage& message)
{
    switch (message.code) {
    case kLookupDoneCode: {
        in_addr address{};
        const bool found = message.param2 >= 0;
        if (found)
            address.s_addr = static_cast<in_addr_t>(message.param2);
        LookupDone(static_cast<std::uint64_t>(message.param1), found, address, WSAHOST_NOT_FOUND);
        return;
    }
    case kSocketEventCode: {
        // The event was posted while there was no chain. If the socket has since been closed and
        // made again with layers, it must not bypass them.
        if (m_hSocket == kInvalidSocket || m_pTopLayer)
            return;
        const long event = EventOf(message.param2);
        int error = ErrorOf(message.param2);
        if (event == FD_READ && !ReadEventWanted(error))
            return;
        DeliverToHandler(event, error);
        return;
    }
    case kLayerEventCode: {
        if (m_hSocket == kInvalidSocket)
            return;
        // The cast back to 32 bits removes any sign extension from the shift, so large generations
        // compare correctly as well.
        if (static_cast<std::uint32_t>(message.param1 >> 32) != m_nChainGeneration)
            return;
        const int ordinal = static_cast<int>(message.param1 & 0xFFFFFFFF);
        const long event = EventOf(message.param2);
        const int error = ErrorOf(message.param2);
        if (ordinal > 0) {
            if (CAsyncSocketExLayer* layer = LayerAt(ordinal))
                layer->DispatchEvent(event, error);
            return;
        }
        if (m_lEvents & event)
            DeliverToHandler(event, error);
        return;
    }
    default: return;
    }
}
