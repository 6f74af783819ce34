// The socket system calls of a pump-driven socket, with Winsock's result
// conventions (-1/false plus the thread's last socket error, see
// WinsockErrors.h) and the pump's re-enabling kept in step: a receive
// re-enables read notifications, an incomplete send asks for a write
// notification, an accept re-enables accept notifications, a connect under
// way is watched until it completes. Every descriptor is non-blocking and
// close-on-exec; every send uses MSG_NOSIGNAL.
// A call on no descriptor (-1) fails with WSAENOTSOCK. Both socket faces,
// AsyncSocket and the layer chain's CAsyncSocketEx, are built on these;
// other socket cores may use them directly.
#pragma once

#include "platform/pump/MessagePump.h"

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace kavrin::sockcall {

inline constexpr int kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

// A new IPv4 socket of the type (SOCK_STREAM or SOCK_DGRAM), or -1.
[[nodiscard]] int OpenSocket(int type);

// inet_addr's reading of a dotted address: false for anything else,
// including "255.255.255.255", which inet_addr cannot tell from an error.
[[nodiscard]] bool ParseDottedAddress(const char* text, in_addr& out);

// Binds to the port and the dotted local address (null: any). A text that is
// not a dotted address fails with WSAEINVAL without calling bind.
[[nodiscard]] bool Bind(int fd, unsigned port, const char* address);

// The first IPv4 address of a host name by the system resolver (blocking);
// false when the name does not resolve.
[[nodiscard]] bool ResolveHostIPv4(const char* host, in_addr& out);

// Starts a connect. True when connected at once; false with WSAEWOULDBLOCK
// while under way (FD_CONNECT follows), or false with the error.
[[nodiscard]] bool Connect(MessagePump& pump, TargetId id, int fd, const sockaddr_in& address);

[[nodiscard]] int Receive(MessagePump& pump, TargetId id, int fd, void* buffer, int length, int flags);
[[nodiscard]] int Send(MessagePump& pump, TargetId id, int fd, const void* buffer, int length, int flags);
[[nodiscard]] int ReceiveFrom(MessagePump& pump, TargetId id, int fd, void* buffer, int length,
                              sockaddr_in* from, int flags);
[[nodiscard]] int SendTo(MessagePump& pump, TargetId id, int fd, const void* buffer, int length,
                         const sockaddr_in& to, int flags);
// Where a datagram came in: the sender, the local address of the interface
// it arrived on, the address it was sent to (a broadcast address, say) and
// that interface. Filled when IP_PKTINFO is on (EnablePacketInfo).
struct DatagramPath {
    sockaddr_in peer{};
    in_addr local{};
    in_addr destination{};
    int interfaceIndex = 0;
};
// Asks the system to report each datagram's path.
[[nodiscard]] bool EnablePacketInfo(int fd);
// One datagram with its path (what ReceiveFrom does, plus the path).
[[nodiscard]] int ReceiveFromWithPath(MessagePump& pump, TargetId id, int fd, void* buffer, int length,
                                      DatagramPath& path);
// Sends a datagram out of the interface and from the local address that
// `via` came in on: an answer to a broadcast leaves where the question came
// from, even from a socket bound to every address.
[[nodiscard]] int SendToVia(MessagePump& pump, TargetId id, int fd, const void* buffer, int length,
                            const sockaddr_in& to, const DatagramPath& via);
[[nodiscard]] bool Listen(MessagePump& pump, TargetId id, int fd, int backlog);
// The accepted descriptor (non-blocking), or -1.
[[nodiscard]] int Accept(MessagePump& pump, TargetId id, int fd, sockaddr_in* peer);
// Unwatches and closes.
void Close(MessagePump& pump, TargetId id, int fd);

// The pump's role for a socket of the type.
[[nodiscard]] MessagePump::SocketRole RoleOf(int type);
// The events the pump reports for the socket.
[[nodiscard]] bool SelectEvents(MessagePump& pump, TargetId id, int fd, long events);
[[nodiscard]] bool ShutDown(int fd, int how);
[[nodiscard]] bool SetOption(int fd, int level, int option, const void* value, socklen_t length);
[[nodiscard]] bool GetOption(int fd, int level, int option, void* value, socklen_t* length);
// The raw address of the peer (peer true) or of the socket's own end.
[[nodiscard]] bool RawEndpoint(int fd, bool peer, sockaddr* address, socklen_t* length);

// What a descriptor handed to a socket (Attach) is: its type, and whether
// it listens or is connected to a peer.
struct HandleFacts {
    int type = SOCK_STREAM;
    bool listening = false;
    bool connected = false;
};
[[nodiscard]] HandleFacts DescribeHandle(int fd);

// Bytes waiting to be read (FIONREAD); -1 with the last error on failure.
[[nodiscard]] int BytesWaiting(int fd);

// Dotted text of an IPv4 address.
[[nodiscard]] std::string DottedText(const in_addr& address);

// The dotted address and port of the peer (peer true) or of the socket's own
// end; false with the last error (WSAENOTSOCK for no descriptor).
[[nodiscard]] bool EndpointName(int fd, bool peer, std::string& address, unsigned& port);

} // namespace kavrin::sockcall
