// Spawning a helper program with captured output, a time limit and a hook
// that runs while it is waited for.
#include "platform/process/RunProgram.h"

#include "platform/process/SpawnAttributes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrin {

namespace {

constexpr std::size_t kOutputCap = 64 * 1024;
// Bounds both the pause between two calls of whileWaiting and how late a passed deadline is
// noticed.
constexpr int kWaitStepMs = 50;

class Pipe {
public:
    Pipe()
    {
        if (::pipe2(m_ends, O_CLOEXEC) != 0)
            m_ends[0] = m_ends[1] = -1;
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return m_ends[0] >= 0; }
    int read() const { return m_ends[0]; }
    int write() const { return m_ends[1]; }
    void CloseRead() { Close(m_ends[0]); }
    void CloseWrite() { Close(m_ends[1]); }

private:
    static void Close(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        // The -1 turns a second close, such as the destructor's, into nothing.
        fd = -1;
    }
    int m_ends[2] = {-1, -1};
};

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string& kept)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    // With 65000 bytes kept and 4096 read, room is 536 and the rest is dropped. The inner min
    // keeps the unsigned subtraction from wrapping.
    const std::size_t room = kOutputCap - std::min(kOutputCap, kept.size());
    kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    return true;
}

} // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
                      const std::function<void()>& whileWaiting)
{
    ProgramRun run;
    Pipe out;
    Pipe err;
    if (!out.ok() || !err.ok()) {
        run.startError = std::string("pipe: ") + std::strerror(errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies on 1 and 2 lose close-on-exec and survive into the program; the original ends do
    // not.
    posix_spawn_file_actions_adddup2(&actions, out.write(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.write(), 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    ClearInheritedSignals(attributes);

    std::vector<std::string> args;
    args.reserve(arguments.size() + 1);
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int rc = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our write ends must go before the reading starts: while they are open, the streams never end
    // and the loop would run to the deadline.
    out.CloseWrite();
    err.CloseWrite();
    if (rc != 0) {
        run.startError = program + ": " + std::strerror(rc);
        return run;
    }
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true;
    bool errOpen = true;
    // Waits for the streams, not for the program: a process it started that still holds one keeps
    // this loop going until the deadline.
    while (outOpen || errOpen) {
        if (std::chrono::steady_clock::now() >= deadline) {
            run.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        // poll passes over a negative descriptor and sets its revents to 0, so a finished stream
        // no longer wakes the loop.
        pollfd fds[2] = {{outOpen ? out.read() : -1, POLLIN, 0}, {errOpen ? err.read() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kWaitStepMs);
        // A closed write end may show as POLLHUP without POLLIN, so any revents leads to a read,
        // which then finds the end of the stream.
        if (ready > 0) {
            if (fds[0].revents != 0 && !Drain(out.read(), run.output))
                outOpen = false;
            if (fds[1].revents != 0 && !Drain(err.read(), run.errors))
                errOpen = false;
        }
        if (whileWaiting)
            whileWaiting();
    }

    // Both streams closed: the program has ended or is about to; a program
    // that closed them early still gets the rest of its time.
    int status = 0;
    while (true) {
        // After SIGKILL the wait may block, as the end is near; before that WNOHANG leaves room
        // for whileWaiting and the deadline.
        const pid_t done = ::waitpid(child, &status, run.timedOut ? 0 : WNOHANG);
        if (done == child)
            break;
        // Nothing can be waited for, as when SIGCHLD is ignored and the kernel reaps children
        // itself; the outcome is unknown, though started stays true.
        if (done < 0 && errno != EINTR) {
            status = 0;
            run.exitCode = -1;
            return run;
        }
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // Set before going round again, so that the next waitpid blocks and reaps the
                // killed child.
                run.timedOut = true;
                ::kill(child, SIGKILL);
                continue;
            }
            ::usleep(kWaitStepMs * 1000);
            if (whileWaiting)
                whileWaiting();
        }
    }
    // After a time-out both fields keep their neutral values, -1 and 0, so our own SIGKILL does
    // not pass for a signal from elsewhere.
    run.exitCode = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = !run.timedOut && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

} // namespace kavrin
