/*
 * Wraps non-blocking IPv4 socket calls so that they answer like Winsock: failures go into the last
 * socket error, and the pump hears what the call did so that it can decide when to notify again. A
 * socket is opened, bound if needed, then connected or set listening, used and closed. Callers
 * must pass the id and the descriptor of the same socket, since the kernel sees only the one and
 * the pump only the other.
 */
#include "platform/pump/SocketCalls.h"
#include "platform/pump/PortNumber.h"

#include "platform/pump/WinsockErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kavrin::sockcall {

namespace {

// Repeats a system call that a signal interrupted.
template <typename Call>
auto RetryOnInterrupt(Call call)
{
    // The call must return a negative value and leave its reason in errno. Other errors, EAGAIN
    // included, come back at once, so a socket that is not ready causes no spinning.
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

// The result of a send: a failure sets the socket error, and a send that
// would block or took only part of the data asks for the next send event.
int FinishSend(MessagePump& pump, TargetId id, ssize_t n, int length)
{
    if (n < 0) {
        if (SetLastSocketErrorFromErrno() == WSAEWOULDBLOCK)
            pump.OnSendIncomplete(id);
        return kSocketError;
    }
    SetLastSocketError(0);
    // Taking 600 of 1000 bytes counts as success and returns 600, yet still asks for FD_WRITE, so
    // the owner learns when to send the other 400.
    if (n < length)
        pump.OnSendIncomplete(id);
    return static_cast<int>(n);
}

// A call on no descriptor fails as on a socket that was never made.
bool NoDescriptor(int fd)
{
    if (fd >= 0)
        return false;
    SetLastSocketError(WSAENOTSOCK);
    return true;
}

} // namespace

int OpenSocket(int type)
{
    // Setting close-on-exec in the same call leaves no gap in which another thread could fork and
    // exec a program that inherits the descriptor.
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        SetLastSocketErrorFromErrno();
    return fd;
}

bool ParseDottedAddress(const char* text, in_addr& out)
{
    if (!text)
        return false;
    const in_addr_t a = ::inet_addr(text);
    if (a == INADDR_NONE)
        return false;
    out.s_addr = a;
    return true;
}

bool Bind(int fd, unsigned port, const char* address)
{
    if (NoDescriptor(fd))
        return false;
    // Port 0 passes here and lets the system pick one; 65536 yields no value and fails with
    // WSAEINVAL instead of being cut to 0.
    const auto networkPort = NetworkPort(port, true);
    if (!networkPort) {
        SetLastSocketError(WSAEINVAL);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = *networkPort;
    if (!address) {
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (!ParseDottedAddress(address, sa.sin_addr)) {
        SetLastSocketError(WSAEINVAL);
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

// Blocks the calling thread while the resolver works, so its pump delivers nothing meanwhile. A
// failure leaves the output untouched and sets no socket error here.
bool ResolveHostIPv4(const char* host, in_addr& out)
{
    if (!host || !*host)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            out = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(result);
    return found;
}

// False covers two cases: with WSAEWOULDBLOCK the connect is still under way and its result comes
// later as FD_CONNECT; with another error it has failed, and the pump is told nothing.
bool Connect(MessagePump& pump, TargetId id, int fd, const sockaddr_in& address)
{
    if (NoDescriptor(fd))
        return false;
    const int rc = RetryOnInterrupt(
        [&] { return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address); });
    if (rc == 0) {
        SetLastSocketError(0);
        pump.OnConnectCompleted(id, 0);
        return true;
    }
    const int err = SetLastSocketErrorFromErrno();
    if (err == WSAEWOULDBLOCK)
        pump.OnConnectStarted(id);
    return false;
}

int Receive(MessagePump& pump, TargetId id, int fd, void* buffer, int length, int flags)
{
    if (NoDescriptor(fd))
        return kSocketError;
    const ssize_t n =
        RetryOnInterrupt([&] { return ::recv(fd, buffer, length < 0 ? 0 : static_cast<std::size_t>(length), flags); });
    if (n < 0)
        SetLastSocketErrorFromErrno();
    else
        SetLastSocketError(0);
    // A peek leaves the bytes in place, so it does not count as the read that re-enables FD_READ.
    // A real receive counts even when it failed, or a read that found nothing would leave the
    // socket silent.
    if (!(flags & MSG_PEEK))
        pump.OnReceiveCalled(id, (flags & MSG_OOB) != 0);
    return static_cast<int>(n);
}

int Send(MessagePump& pump, TargetId id, int fd, const void* buffer, int length, int flags)
{
    if (NoDescriptor(fd))
        return kSocketError;
    if (length <= 0) {
        SetLastSocketError(0);
        return 0;
    }
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t n =
        RetryOnInterrupt([&] { return ::send(fd, buffer, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL); });
    return FinishSend(pump, id, n, length);
}

int ReceiveFrom(MessagePump& pump, TargetId id, int fd, void* buffer, int length, sockaddr_in* from,
                int flags)
{
    if (NoDescriptor(fd))
        return kSocketError;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t n = RetryOnInterrupt([&] {
        return ::recvfrom(fd, buffer, length < 0 ? 0 : static_cast<std::size_t>(length), flags,
                          reinterpret_cast<sockaddr*>(&sa), &len);
    });
    if (n < 0)
        SetLastSocketErrorFromErrno();
    else
        SetLastSocketError(0);
    // Failure counts as well: a wake-up whose datagram was then discarded, say for a bad checksum,
    // must still re-enable FD_READ.
    pump.OnReceiveCalled(id, false);
    if (from && n >= 0)
        *from = sa;
    return static_cast<int>(n);
}

int SendTo(MessagePump& pump, TargetId id, int fd, const void* buffer, int length, const sockaddr_in& to,
           int flags)
{
    if (NoDescriptor(fd))
        return kSocketError;
    // A datagram goes whole or not at all.
    const ssize_t n = RetryOnInterrupt([&] {
        // Unlike in Send, a length of 0 reaches the kernel, because an empty datagram is a real
        // packet.
        return ::sendto(fd, buffer, length < 0 ? 0 : static_cast<std::size_t>(length), flags | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
    return FinishSend(pump, id, n, length);
}

// Needed before ReceiveFromWithPath can fill in the local side: without this option the kernel
// attaches no packet information, and those fields keep their defaults.
bool EnablePacketInfo(int fd)
{
    if (NoDescriptor(fd))
        return false;
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

int ReceiveFromWithPath(MessagePump& pump, TargetId id, int fd, void* buffer, int length, DatagramPath& path)
{
    if (NoDescriptor(fd))
        return kSocketError;
    path = {};
    iovec io{buffer, length < 0 ? 0 : static_cast<std::size_t>(length)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &path.peer;
    message.msg_namelen = sizeof path.peer;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = RetryOnInterrupt([&] { return ::recvmsg(fd, &message, 0); });
    if (n < 0)
        SetLastSocketErrorFromErrno();
    else
        SetLastSocketError(0);
    pump.OnReceiveCalled(id, false);
    if (n >= 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
                continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // For a broadcast, destination holds the broadcast address from the packet header and
            // local the host's own address, so only local can serve as the source of a reply.
            path.local = info.ipi_spec_dst;
            path.destination = info.ipi_addr;
            path.interfaceIndex = info.ipi_ifindex;
        }
    }
    return static_cast<int>(n);
}

int SendToVia(MessagePump& pump, TargetId id, int fd, const void* buffer, int length, const sockaddr_in& to,
              const DatagramPath& via)
{
    if (NoDescriptor(fd))
        return kSocketError;
    iovec io{const_cast<void*>(buffer), length < 0 ? 0 : static_cast<std::size_t>(length)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    // Interface numbers start at 1, so 0 means no known path, and the kernel chooses source and
    // route. Otherwise a path taken from ReceiveFromWithPath makes the reply leave by the
    // interface and address that the request reached, which matters on a host with several.
    if (via.interfaceIndex != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = via.interfaceIndex;
        info.ipi_spec_dst = via.local;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    const ssize_t n = RetryOnInterrupt([&] { return ::sendmsg(fd, &message, MSG_NOSIGNAL); });
    return FinishSend(pump, id, n, length);
}

bool Listen(MessagePump& pump, TargetId id, int fd, int backlog)
{
    if (NoDescriptor(fd))
        return false;
    if (::listen(fd, backlog) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    pump.OnListening(id);
    return true;
}

int Accept(MessagePump& pump, TargetId id, int fd, sockaddr_in* peer)
{
    if (NoDescriptor(fd))
        return kInvalidSocket;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // On Linux the new socket does not inherit the listener's non-blocking mode, so it is asked
    // for here. The descriptor belongs to the caller, and the pump does not watch it yet.
    const int newFd = RetryOnInterrupt(
        [&] { return ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC); });
    // A failed accept re-enables FD_ACCEPT too; otherwise a client that gave up while queued would
    // silence the listener.
    pump.OnAcceptCalled(id);
    if (newFd < 0) {
        SetLastSocketErrorFromErrno();
        return kInvalidSocket;
    }
    SetLastSocketError(0);
    if (peer)
        *peer = sa;
    return newFd;
}

void Close(MessagePump& pump, TargetId id, int fd)
{
    pump.UnwatchSocket(id);
    // Not repeated on EINTR: Linux has released the number by then, and a second close could hit a
    // socket another thread just opened.
    if (fd >= 0)
        ::close(fd);
}

MessagePump::SocketRole RoleOf(int type)
{
    return type == SOCK_DGRAM ? MessagePump::SocketRole::Datagram : MessagePump::SocketRole::Stream;
}

bool SelectEvents(MessagePump& pump, TargetId id, int fd, long events)
{
    if (NoDescriptor(fd))
        return false;
    pump.SelectEvents(id, events);
    return true;
}

bool ShutDown(int fd, int how)
{
    if (NoDescriptor(fd))
        return false;
    if (::shutdown(fd, how) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

bool SetOption(int fd, int level, int option, const void* value, socklen_t length)
{
    if (::setsockopt(fd, level, option, value, length) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

bool GetOption(int fd, int level, int option, void* value, socklen_t* length)
{
    if (::getsockopt(fd, level, option, value, length) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

bool RawEndpoint(int fd, bool peer, sockaddr* address, socklen_t* length)
{
    if (NoDescriptor(fd))
        return false;
    if ((peer ? ::getpeername(fd, address, length) : ::getsockname(fd, address, length)) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    return true;
}

HandleFacts DescribeHandle(int fd)
{
    HandleFacts facts;
    socklen_t typeLength = sizeof facts.type;
    (void)::getsockopt(fd, SOL_SOCKET, SO_TYPE, &facts.type, &typeLength);
    // A datagram socket cannot listen, so the other queries are skipped and their defaults stand,
    // even if it has a fixed peer.
    if (facts.type == SOCK_DGRAM)
        return facts;
    int listening = 0;
    socklen_t listeningLength = sizeof listening;
    facts.listening = ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) == 0 && listening;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // The kernel names a peer only once the connection is made, so a connect still in progress
    // counts as not connected.
    facts.connected = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
    return facts;
}

int BytesWaiting(int fd)
{
    // A result of 0 does not tell an idle stream from one the peer has closed. For a datagram
    // socket Linux gives the size of the next datagram, not the total.
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
        SetLastSocketErrorFromErrno();
        return -1;
    }
    return n;
}

std::string DottedText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// With peer false, a socket bound to port 0 learns here which port the system chose. Both outputs
// are written only on success.
bool EndpointName(int fd, bool peer, std::string& address, unsigned& port)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    auto* name = reinterpret_cast<sockaddr*>(&sa);
    if ((peer ? ::getpeername(fd, name, &length) : ::getsockname(fd, name, &length)) != 0) {
        SetLastSocketErrorFromErrno();
        return false;
    }
    address = DottedText(sa.sin_addr);
    port = ntohs(sa.sin_port);
    return true;
}

} // namespace kavrin::sockcall
