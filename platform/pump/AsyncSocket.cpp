/*
 * Ties one socket descriptor to the message pump and turns network events into calls of the
 * object's handlers. Create, Accept and Attach bring a descriptor in through TakeHandle, which
 * starts the pump's watch before events are selected; Close and Detach end that tie. The calls in
 * between go to sockcall with m_hSocket and, where the pump is concerned, its id for this object.
 * Methods that find a fault themselves leave a Winsock code as the last socket error.
 */
#include "platform/pump/AsyncSocket.h"
#include "platform/pump/PortNumber.h"

#include "platform/pump/SocketCalls.h"
#include "platform/pump/WinsockErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kavrin {

AsyncSocket::AsyncSocket() : m_registration(*this) {}

// Goes to sockcall directly: the derived part is already gone here, so an override of Close could
// not run.
AsyncSocket::~AsyncSocket()
{
    if (m_hSocket != kInvalidSocket)
        sockcall::Close(Pump(), PumpId(), m_hSocket);
    m_hSocket = kInvalidSocket;
}

// Takes the descriptor over and has the pump watch it. One held before is not closed here, which
// is why Create refuses a second socket and Accept closes the old one first.
bool AsyncSocket::TakeHandle(int fd, MessagePump::SocketRole role)
{
    m_hSocket = fd;
    Pump().WatchSocket(PumpId(), fd, role);
    return true;
}

bool AsyncSocket::Create(unsigned port, int socketType, long events, const char* localAddress)
{
    if (m_hSocket != kInvalidSocket) {
        SetLastSocketError(WSAEALREADY);
        return false;
    }
    const int fd = sockcall::OpenSocket(socketType);
    if (fd < 0)
        return false;
    m_socketType = socketType;
    // The watch has to exist before AsyncSelect refers to it. What AsyncSelect returns is dropped,
    // so Create succeeds or fails by the bind.
    TakeHandle(fd, sockcall::RoleOf(socketType));
    (void)AsyncSelect(events);
    if (Bind(port, localAddress))
        return true;
    // The virtual Close, with the bind's error kept.
    const int err = GetLastSocketError();
    Close();
    SetLastSocketError(err);
    return false;
}

bool AsyncSocket::Bind(unsigned port, const char* localAddress)
{
    return sockcall::Bind(m_hSocket, port, localAddress);
}

bool AsyncSocket::AsyncSelect(long events)
{
    return sockcall::SelectEvents(Pump(), PumpId(), m_hSocket, events);
}

bool AsyncSocket::Connect(const char* host, unsigned port)
{
    // Checked first, so that a bad port costs no name lookup.
    const auto networkPort = NetworkPort(port);
    if (!networkPort) {
        SetLastSocketError(WSAEINVAL);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = *networkPort;
    // A dotted address is tried first and needs no resolver. When both fail, a null or empty host
    // gives WSAEINVAL and another name WSAHOST_NOT_FOUND.
    if (!sockcall::ParseDottedAddress(host, sa.sin_addr) && !sockcall::ResolveHostIPv4(host, sa.sin_addr)) {
        // A name the resolver does not know says so, for the log's words.
        SetLastSocketError(host && *host ? WSAHOST_NOT_FOUND : WSAEINVAL);
        return false;
    }
    return Connect(sa);
}

bool AsyncSocket::Connect(const sockaddr_in& address)
{
    return sockcall::Connect(Pump(), PumpId(), m_hSocket, address);
}

int AsyncSocket::Receive(void* buffer, int length, int flags)
{
    return sockcall::Receive(Pump(), PumpId(), m_hSocket, buffer, length, flags);
}

int AsyncSocket::Send(const void* buffer, int length, int flags)
{
    return sockcall::Send(Pump(), PumpId(), m_hSocket, buffer, length, flags);
}

int AsyncSocket::ReceiveFrom(void* buffer, int length, sockaddr_in* from, int flags)
{
    return sockcall::ReceiveFrom(Pump(), PumpId(), m_hSocket, buffer, length, from, flags);
}

int AsyncSocket::SendTo(const void* buffer, int length, const sockaddr_in& to, int flags)
{
    return sockcall::SendTo(Pump(), PumpId(), m_hSocket, buffer, length, to, flags);
}

bool AsyncSocket::EnablePacketInfo()
{
    return sockcall::EnablePacketInfo(m_hSocket);
}

int AsyncSocket::ReceiveFromWithPath(void* buffer, int length, sockcall::DatagramPath& path)
{
    return sockcall::ReceiveFromWithPath(Pump(), PumpId(), m_hSocket, buffer, length, path);
}

int AsyncSocket::SendToVia(const void* buffer, int length, const sockaddr_in& to, const sockcall::DatagramPath& via)
{
    return sockcall::SendToVia(Pump(), PumpId(), m_hSocket, buffer, length, to, via);
}

// A second call finds kInvalidSocket and does nothing, so closing twice does no harm.
void AsyncSocket::Close()
{
    if (m_hSocket == kInvalidSocket)
        return;
    sockcall::Close(Pump(), PumpId(), m_hSocket);
    m_hSocket = kInvalidSocket;
}

bool AsyncSocket::Listen(int backlog)
{
    return sockcall::Listen(Pump(), PumpId(), m_hSocket, backlog);
}

bool AsyncSocket::Accept(AsyncSocket& connected, sockaddr_in* peer)
{
    // Accepted before connected is touched, so a failure leaves that object and its socket as they
    // were.
    const int fd = sockcall::Accept(Pump(), PumpId(), m_hSocket, peer);
    if (fd < 0)
        return false;
    if (connected.m_hSocket != kInvalidSocket)
        connected.Close();
    connected.m_socketType = SOCK_STREAM;
    connected.TakeHandle(fd, MessagePump::SocketRole::Stream);
    // Comes after the watch has begun and before events are selected; Attach keeps the same order
    // for a connected descriptor.
    connected.Pump().OnAccepted(connected.PumpId());
    // An accepted socket takes over the listener's notifications.
    connected.Pump().SelectEvents(connected.PumpId(), Pump().SelectedEvents(PumpId()));
    return true;
}

bool AsyncSocket::ShutDown(int how) { return sockcall::ShutDown(m_hSocket, how); }

bool AsyncSocket::GetPeerName(std::string& address, unsigned& port) const
{
    // true asks for the far end; GetSockName passes false for our own.
    return sockcall::EndpointName(m_hSocket, true, address, port);
}

bool AsyncSocket::GetSockName(std::string& address, unsigned& port) const
{
    return sockcall::EndpointName(m_hSocket, false, address, port);
}

// FIONREAD is the one command answered; others fail with WSAEINVAL. A null argument still runs the
// query and only drops the number.
bool AsyncSocket::IOCtl(unsigned long command, unsigned long* argument)
{
    if (command == FIONREAD) {
        const int n = sockcall::BytesWaiting(m_hSocket);
        if (n < 0)
            return false;
        if (argument)
            *argument = static_cast<unsigned long>(n);
        return true;
    }
    SetLastSocketError(WSAEINVAL);
    return false;
}

bool AsyncSocket::SetSockOpt(int option, const void* value, socklen_t length, int level)
{
    return sockcall::SetOption(m_hSocket, level, option, value, length);
}

bool AsyncSocket::GetSockOpt(int option, void* value, socklen_t* length, int level) const
{
    return sockcall::GetOption(m_hSocket, level, option, value, length);
}

bool AsyncSocket::Attach(int fd, long events)
{
    if (fd < 0) {
        SetLastSocketError(WSAENOTSOCK);
        return false;
    }
    // The descriptor was made elsewhere, so its type is asked for: OnNetworkEvent depends on
    // m_socketType to treat datagrams apart.
    const sockcall::HandleFacts facts = sockcall::DescribeHandle(fd);
    m_socketType = facts.type;
    TakeHandle(fd, sockcall::RoleOf(facts.type));
    if (facts.connected)
        Pump().OnAccepted(PumpId());
    return AsyncSelect(events);
}

// Hands the descriptor back still open, and closing it is then up to the caller. Without a socket
// the result is kInvalidSocket.
int AsyncSocket::Detach()
{
    const int fd = m_hSocket;
    Pump().UnwatchSocket(PumpId());
    m_hSocket = kInvalidSocket;
    return fd;
}

int AsyncSocket::GetLastError() { return GetLastSocketError(); }

// Events other than FD_READ go straight to their handler with the error as given; an unlisted
// event is ignored.
void AsyncSocket::OnNetworkEvent(long event, int error)
{
    switch (event) {
    case FD_READ: {
        // Like the framework: a read notification with nothing to read and no
        // error is dropped. Not for a datagram socket: there a waiting
        // datagram may be empty, and only a receive takes it (and turns
        // read notifications on again), so its handler always runs. Where
        // the pump knows the bytes are still there, asking again is spared.
        if (error == 0 && Pump().ReadSurelyWaiting(PumpId())) {
            OnReceive(0);
            break;
        }
        // When the count fails, its error takes the place of the event's and reaches OnReceive.
        // With 0 bytes and no error a stream socket gets no call, a datagram socket gets
        // OnReceive(0).
        unsigned long waiting = 0;
        if (!IOCtl(FIONREAD, &waiting))
            error = GetLastSocketError();
        if (waiting != 0 || error != 0 || m_socketType == SOCK_DGRAM)
            OnReceive(error);
        break;
    }
    case FD_WRITE: OnSend(error); break;
    case FD_OOB: OnOutOfBandData(error); break;
    case FD_ACCEPT: OnAccept(error); break;
    case FD_CONNECT: OnConnect(error); break;
    case FD_CLOSE: OnClose(error); break;
    default: break;
    }
}

} // namespace kavrin
