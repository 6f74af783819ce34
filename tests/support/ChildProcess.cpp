/*
 * Runs external programs for the tests in two ways: StartProcessGroup leaves a daemon running in
 * the background, while RunCommand collects the output and waits for the end. BackgroundProcess
 * owns the pid of such a daemon and resets it to -1 once the leader is reaped, which HasExited can
 * report only once. StartLoopbackDaemon builds on this by trying ports until a daemon has one
 * bound. In both ways a program that cannot be executed shows as exit status 127 of the child, not
 * as a failed fork.
 */
#include "tests/support/ChildProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrin::test {

namespace {

// The result points into the strings of argv, so argv must outlive it. Callers build it before
// they fork, because in a child of a process with threads the heap may be locked by a thread that
// does not exist there.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

} // namespace

pid_t StartProcessGroup(const std::vector<std::string>& argv, const std::string& outputFile)
{
    if (argv.empty())
        throw std::runtime_error("StartProcessGroup: nothing to start");
    auto args = ArgvOf(argv);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed for " + argv[0]);
    if (pid == 0) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Covers a parent that died between fork and prctl, for which the death signal would never
        // be sent.
        if (::getppid() != parent)
            ::_exit(127);
        // Appended: the output of every start attempt stays for the log.
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Neither fd nor in is closed by hand: close_range shuts everything from 3 up just before
        // the exec, and the copies on 0, 1 and 2 stay. A daemon that kept sockets of the test open
        // would hold their ports and connections.
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

bool HasExited(pid_t pid)
{
    int status = 0;
    // True just once per child: after the reaping, waitpid fails and this gives false. Callers
    // therefore have to remember a true result.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

void StopProcessGroup(pid_t group, int graceMs)
{
    // Also makes a repeated stop harmless. Negated, -1 would address process 1, and 0 the caller's
    // own group.
    if (group <= 0)
        return;
    ::kill(-group, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!reaped)
            reaped = HasExited(group);
        // Signal 0 only asks whether the group still has members. An unreaped leader counts as
        // one, so it is reaped first, and workers that outlive it are still waited for.
        if (reaped && ::kill(-group, 0) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-group, SIGKILL);
    if (!reaped) {
        int status = 0;
        ::waitpid(group, &status, 0);
    }
}

int RunCommand(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipeFds[2];
    // Close-on-exec drops the child's original pipe ends, while its copies on 1 and 2 survive. The
    // parent closes its own write end after the fork, as otherwise the read below would never see
    // the end of the output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    auto args = ArgvOf(argv);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    // The pipe is emptied before the wait, since a command that fills it would block and never
    // exit. Output is read even when the caller wants none.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (output)
            output->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command that exits with 3 gives 3; one killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PortInUse(const std::string& address, unsigned port, bool udp)
{
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    // errno is read right after bind, before close can change it.
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& outputFile)
    : m_pid(StartProcessGroup(argv, outputFile))
{
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

BackgroundProcess& BackgroundProcess::operator=(BackgroundProcess&& other) noexcept
{
    if (this != &other) {
        Stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

bool BackgroundProcess::Running()
{
    if (m_pid <= 0)
        return false;
    if (HasExited(m_pid)) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool BackgroundProcess::WaitUntilReady(const std::function<bool()>& ready, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Asked before ready(), so that a daemon already gone is not taken for ready because
        // something else satisfies the check, and a failed start does not use up the whole
        // time-out.
        if (!Running())
            return false;
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void BackgroundProcess::Stop()
{
    StopProcessGroup(m_pid);
    m_pid = -1;
}

BackgroundProcess StartLoopbackDaemon(const std::string& name,
                                      const std::function<std::vector<std::string>(unsigned port)>& commandFor,
                                      const std::string& outputFile, const std::function<std::string()>& log,
                                      unsigned& port)
{
    // A port that was free when picked can be taken before the daemon binds it, so every attempt
    // picks a new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port = PickFreeLoopbackPort();
        BackgroundProcess process(commandFor(port), outputFile);
        const unsigned taken = port;
        // The check tries to bind and does not connect, so the daemon sees no stray connection.
        // Returning process moves the pid out, and the emptied local object then stops nothing.
        if (process.WaitUntilReady([taken] { return PortInUse("127.0.0.1", taken, false); }, std::chrono::seconds(5)))
            return process;
        process.Stop();
    }
    throw std::runtime_error(name + " did not come up: " + log());
}

} // namespace kavrin::test
