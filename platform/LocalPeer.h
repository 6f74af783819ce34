// LocalPeer: who is at the other end of a TCP connection made from this
// machine. The kernel records the owner of every socket; when the peer is
// in this network namespace, its end of the connection is one of them (in
// /proc/net/tcp, found by the connection's two addresses and ports), so its
// user is known without anything the peer says. A peer on another machine
// has no such entry. Only a peer that connects from a loopback address or
// from the connection's own local address is looked for, so a remote
// connection costs nothing.
#pragma once

#include <netinet/in.h>
#include <optional>
#include <sys/types.h>

namespace kavrin {

// The owner of the peer's socket, or none for a peer not on this machine
// (or whose socket is already gone).
[[nodiscard]] std::optional<uid_t> LocalPeerUid(const sockaddr_in& local, const sockaddr_in& peer);

// Whether `uid` is trusted with this process's own files: root, this
// process's user, or a user whose primary or supplementary groups include
// this process's group (the group the run folder and the service's sockets
// are shared with).
[[nodiscard]] bool SharesProcessGroup(uid_t uid);

} // namespace kavrin
