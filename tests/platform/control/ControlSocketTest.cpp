// The control socket: codes in, mode 0660, one live service per run folder,
// stale sockets replaced; and the hand-written service-manager reports.
#include "platform/control/ControlSocket.h"
#include "platform/control/SdNotify.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using kavrin::ControlSocket;

// Exercises the control socket and the service-manager notifier with real Unix datagram sockets in
// temporary folders. Messages go in through ControlSocket::Send or as raw datagrams to the bound
// path, and Receive takes them out one at a time, so the checks follow the order of the sends.
// BindDatagram and ReceiveText play the other end: a dead process's leftover socket in one test,
// the service manager's listener in another. Two tests change environment variables, which belong
// to the whole process.
std::string Folder(const kavrin::test::TempFolder& f) { return f.path().string() + "/"; }

// A bound datagram socket at path (abstract when path starts with '@').
int BindDatagram(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The zeroed structure supplies the terminator that is not copied here, so the path must be
    // shorter than sun_path.
    std::memcpy(a.sun_path, path.data(), path.size());
    if (path[0] == '@')
        a.sun_path[0] = '\0';
    // In an abstract name each byte within the length counts, so sizeof a would bind a different,
    // zero-padded name. "@x" gives the offset plus 2: one zero byte and the x.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0) << std::strerror(errno);
    return fd;
}

std::string ReceiveText(int fd)
{
    char buffer[512];
    // A datagram that never comes ends in an empty string after five seconds and fails the
    // comparison instead of hanging the test.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(ControlSocket, TakesCodesAndIgnoresOtherText)
{
    kavrin::test::TempFolder folder;
    ControlSocket socket(Folder(folder));
    struct stat st {};
    ASSERT_EQ(::stat(socket.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask removes the file-type bits; what is left lets owner and group send, and nobody
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    ASSERT_TRUE(ControlSocket::Send(Folder(folder), 128));
    EXPECT_EQ(socket.Receive(), 128);
    ASSERT_TRUE(ControlSocket::Send(Folder(folder), 129));
    EXPECT_EQ(socket.Receive(), 129);

    const int client = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socket.Path().c_str());
    // All four wait in the queue before the first Receive. Datagrams keep their order and
    // boundaries: "128\n" passes with its newline, while "12x" must not be taken for 12.
    for (const char* text : {"128\n", "cycle", "12x", ""}) {
        ASSERT_GE(::sendto(client, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    std::string raw;
    EXPECT_EQ(socket.Receive(&raw), 128);
    EXPECT_EQ(socket.Receive(&raw), std::nullopt);
    EXPECT_EQ(raw, "cycle");
    EXPECT_EQ(socket.Receive(&raw), std::nullopt);
    EXPECT_EQ(raw, "12x");
    EXPECT_EQ(socket.Receive(&raw), std::nullopt); // the empty datagram
    EXPECT_EQ(socket.Receive(&raw), std::nullopt); // nothing waiting
    ::close(client);
}

TEST(ControlSocket, OneLiveServicePerRunFolderAndStaleSocketsReplaced)
{
    kavrin::test::TempFolder folder;
    std::string path;
    {
        ControlSocket first(Folder(folder));
        path = first.Path();
        try {
            ControlSocket second(Folder(folder));
            FAIL() << "a second socket was bound";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("another KavrinSrv is running"), std::string::npos) << e.what();
        }
        // The failed constructor must leave the path alone, or the first service would run on with
        // no way to reach it.
        EXPECT_EQ(::access(path.c_str(), F_OK), 0); // the live one stays
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0); // removed when it ends

    // A socket file left by a process that died.
    ::close(BindDatagram(path));
    // Closing a bound Unix socket does not remove its file, so the path now exists with nobody
    // behind it.
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);
    ControlSocket again(Folder(folder));
    ASSERT_TRUE(ControlSocket::Send(Folder(folder), 128));
    EXPECT_EQ(again.Receive(), 128);
}

TEST(ControlSocket, RefusesWhatItCannotUse)
{
    kavrin::test::TempFolder folder;
    std::ofstream(folder / ControlSocket::kName) << "not a socket";
    // Braces keep this an expression; with parentheses the statement would declare a variable
    // named Folder.
    EXPECT_THROW(ControlSocket{Folder(folder)}, std::runtime_error);
    EXPECT_THROW(ControlSocket{Folder(folder) + "missing/"}, std::runtime_error);
    std::string error;
    EXPECT_FALSE(ControlSocket::Send(Folder(folder) + "missing/", 128, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ControlSocket, RunFolderComesFromTheEnvironment)
{
    ::setenv("KAVRIN_RUNDIR", "/run/kavrin", 1);
    // The variable has no trailing slash and the result gains one, since file names are appended
    // to it directly.
    EXPECT_EQ(ControlSocket::RunFolder(), "/run/kavrin/");
    ::setenv("KAVRIN_HOME", "/var/lib/kavrin", 1);
    ::unsetenv("KAVRIN_RUNDIR");
    EXPECT_EQ(ControlSocket::RunFolder(), "/var/lib/kavrin/");
    ::unsetenv("KAVRIN_HOME");
    // Neither: the run folder of this build's layout, the checkout's.
    EXPECT_EQ(ControlSocket::RunFolder(), std::string(KAVRIN_SOURCE_DIR) + "/run/");
}

TEST(SdNotify, ReportsToThePathOrAbstractSocketAndIsSilentWithoutOne)
{
    kavrin::test::TempFolder folder;
    const std::string path = folder / "notify";
    // The listener has to be bound before the report goes out: a datagram sent to a path without a
    // socket fails.
    const int listener = BindDatagram(path);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_TRUE(kavrin::SdNotifyExpected());
    EXPECT_TRUE(kavrin::SdNotify("READY=1\nSTATUS=Running"));
    EXPECT_EQ(ReceiveText(listener), "READY=1\nSTATUS=Running");
    ::close(listener);

    // Abstract names have no folder to keep them apart, so the process id separates test runs on
    // one machine.
    const std::string abstractName = "@kavrin-test-" + std::to_string(::getpid());
    const int abstractListener = BindDatagram(abstractName);
    ::setenv("NOTIFY_SOCKET", abstractName.c_str(), 1);
    EXPECT_TRUE(kavrin::SdNotify("STOPPING=1"));
    EXPECT_EQ(ReceiveText(abstractListener), "STOPPING=1");
    ::close(abstractListener);

    ::setenv("NOTIFY_SOCKET", (folder / "nobody").c_str(), 1);
    std::string error;
    EXPECT_FALSE(kavrin::SdNotify("READY=1", &error));
    EXPECT_FALSE(error.empty());

    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(kavrin::SdNotifyExpected());
    // With no service manager to tell, sending nothing counts as success.
    EXPECT_TRUE(kavrin::SdNotify("READY=1"));
}

} // namespace
