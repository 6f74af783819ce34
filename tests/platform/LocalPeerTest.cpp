// Who is at the other end of a loopback connection, as the kernel knows it:
// this process's own connection, one made by a process of another user,
// and peers that are not on this machine.
#include "platform/LocalPeer.h"
#include "tests/platform/pump/PumpTestPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrin::test {
namespace {

constexpr uid_t kNobody = 65534;

sockaddr_in Loopback(unsigned port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int ConnectTo(unsigned port)
{
    const sockaddr_in address = Loopback(port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The listener's next connection with its local and its peer address.
struct Accepted {
    int fd = -1;
    sockaddr_in local{};
    sockaddr_in peer{};
};

Accepted AcceptEnds(LoopbackListener& listener)
{
    Accepted ends;
    ends.fd = listener.Accept();
    EXPECT_GE(ends.fd, 0);
    socklen_t length = sizeof ends.local;
    EXPECT_EQ(::getsockname(ends.fd, reinterpret_cast<sockaddr*>(&ends.local), &length), 0);
    length = sizeof ends.peer;
    EXPECT_EQ(::getpeername(ends.fd, reinterpret_cast<sockaddr*>(&ends.peer), &length), 0);
    return ends;
}

TEST(LocalPeer, TheKernelNamesTheOwnerOfALoopbackPeer)
{
    LoopbackListener listener;
    const int client = ConnectTo(listener.Port());
    ASSERT_GE(client, 0);
    const auto [fd, local, peer] = AcceptEnds(listener);
    EXPECT_EQ(LocalPeerUid(local, peer), ::geteuid());
    EXPECT_TRUE(SharesProcessGroup(::geteuid()));

    // A peer that is not on this machine, and a local-looking one that no
    // socket here has.
    sockaddr_in remote = peer;
    ASSERT_EQ(::inet_pton(AF_INET, "192.0.2.7", &remote.sin_addr), 1);
    EXPECT_EQ(LocalPeerUid(local, remote), std::nullopt);
    sockaddr_in stranger = peer;
    ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.9", &stranger.sin_addr), 1);
    EXPECT_EQ(LocalPeerUid(local, stranger), std::nullopt);
    ::close(client);
}

TEST(LocalPeer, AConnectionOfAnotherUserIsHisAndNotTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another user";
    LoopbackListener listener;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: the parent has threads.
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        const int fd = ConnectTo(listener.Port());
        if (fd < 0)
            ::_exit(2);
        (void)!::write(ready[1], "x", 1);
        char byte;
        (void)!::read(fd, &byte, 1); // until the parent closes
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const auto [fd, local, peer] = AcceptEnds(listener);
    EXPECT_EQ(LocalPeerUid(local, peer), kNobody);
    listener.CloseAccepted(fd); // the child's read ends
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(SharesProcessGroup(0));
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    bool nobodyInGroup = false;
    for (char** member = own->gr_mem; *member; ++member)
        nobodyInGroup = nobodyInGroup || std::strcmp(*member, "nobody") == 0;
    EXPECT_EQ(SharesProcessGroup(kNobody), nobodyInGroup);
}

} // namespace
} // namespace kavrin::test
