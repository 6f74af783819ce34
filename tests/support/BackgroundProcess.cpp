/*
 * Starts a helper program by fork and exec in a process group of its own, and stops it by
 * signalling that group, so that processes it has spawned there go down too. The only state is
 * pid_: positive while there is a child to wait for, -1 otherwise. Running and Stop both reap the
 * child and then reset pid_, because the system may give a reaped pid to another process. The two
 * port functions stand apart and get their answers from the kernel by binding a socket.
 */
#include "tests/support/BackgroundProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrin::test {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& outputFile)
{
    if (argv.empty())
        throw std::runtime_error("BackgroundProcess: no command");
    // The pointers refer to the strings in argv, and the list is finished before the fork, so the
    // child needs no memory allocation.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("BackgroundProcess: fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no death signal would come.
        // A changed parent pid shows this.
        if (::getppid() != parent)
            ::_exit(126);
        const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // Both sides of the fork call setpgid, so the group exists by now whichever ran first, and
    // Stop can signal it.
    pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&& other) noexcept
{
    // Without this test a self-move would stop the process it is meant to keep.
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool BackgroundProcess::Running()
{
    if (pid_ <= 0)
        return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void BackgroundProcess::Stop()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    // 100 rounds of 20 ms give the leader about two seconds to end by itself before the group is
    // killed.
    for (int i = 0; i < 100; ++i) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL); // leftovers of the group
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);
    // After SIGKILL a blocking wait is short, and it keeps the leader from staying behind as a
    // zombie.
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool PortInUse(const std::string& address, unsigned port, bool udp)
{
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    // Only EADDRINUSE counts as taken. An address that is not on this machine also fails to bind,
    // but gives false.
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

unsigned FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port is left at 0, which makes the kernel choose a free one; getsockname then tells
    // which.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

} // namespace kavrin::test
