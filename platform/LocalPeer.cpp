// The owner of a local peer's socket from the kernel's TCP table, and the
// check of that user's groups.
#include "platform/LocalPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kavrin {
namespace {

// The kernel's text of one end: the raw 32-bit address as 8 hex digits,
// then the port in host order.
std::string TableEnd(const sockaddr_in& end)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(end.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(end.sin_port)));
    return text;
}

bool MayBeLocal(const sockaddr_in& local, const sockaddr_in& peer)
{
    const bool loopback = (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
    return loopback || peer.sin_addr.s_addr == local.sin_addr.s_addr;
}

// The netlink socket of one question, closed however the asking ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    explicit operator bool() const { return m_fd >= 0; }
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// What the kernel's socket diagnosis said of the peer's socket.
enum class Diagnosis { Owner, NotFound, Unavailable };

// Asks the kernel for exactly one socket, the peer's (its own end is the
// peer's address, its remote end ours): one answer however many sockets
// the machine holds.
Diagnosis AskKernel(const sockaddr_in& local, const sockaddr_in& peer, uid_t& owner)
{
    const Descriptor fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd)
        return Diagnosis::Unavailable;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message))
        return Diagnosis::Unavailable;
    pollfd wait{fd.get(), POLLIN, 0};
    if (::poll(&wait, 1, 1000) != 1)
        return Diagnosis::Unavailable;
    alignas(nlmsghdr) char answer[8192];
    const ssize_t n = ::recv(fd.get(), answer, sizeof answer, 0);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return Diagnosis::Unavailable;
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(reply, static_cast<unsigned>(n)))
        return Diagnosis::Unavailable;
    if (reply->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
        return reply->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT ? Diagnosis::NotFound
                                                                                            : Diagnosis::Unavailable;
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return Diagnosis::Unavailable;
    owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply))->idiag_uid;
    return Diagnosis::Owner;
}

// The same from the kernel's table, where socket diagnosis is not built in.
std::optional<uid_t> ReadTable(const sockaddr_in& local, const sockaddr_in& peer)
{
    const std::string own = TableEnd(peer);
    const std::string remote = TableEnd(local);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column heads
    while (std::getline(table, line)) {
        char localText[64], remoteText[64];
        unsigned state = 0;
        unsigned long uid = 0;
        // "sl: local remote st tx:rx tr:when retrnsmt uid ..."
        if (std::sscanf(line.c_str(), " %*u: %63s %63s %x %*x:%*x %*x:%*x %*x %lu", localText, remoteText, &state,
                        &uid) != 4)
            continue;
        if (own == localText && remote == remoteText)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> LocalPeerUid(const sockaddr_in& local, const sockaddr_in& peer)
{
    if (!MayBeLocal(local, peer))
        return std::nullopt;
    uid_t owner = 0;
    switch (AskKernel(local, peer, owner)) {
    case Diagnosis::Owner: return owner;
    case Diagnosis::NotFound: return std::nullopt;
    case Diagnosis::Unavailable: break;
    }
    return ReadTable(local, peer);
}

bool SharesProcessGroup(uid_t uid)
{
    if (uid == 0 || uid == ::geteuid())
        return true;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    const gid_t group = ::getegid();
    if (found->pw_gid == group)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        // `count` now says how many there are.
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t g : groups)
        if (g == group)
            return true;
    return false;
}

} // namespace kavrin
