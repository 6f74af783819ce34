/*
 * Runs the openssl program as a child process and talks to it through two pipes. The constructor
 * prepares the certificate, starts s_server and returns only once its port is listening. Send
 * writes into the server's input, while a reader thread collects its output under m_lock and wakes
 * the waiting methods through m_arrived. Stop ends the process first, which ends the output and so
 * lets the reader be joined; the pipes are closed only after that.
 */
#include "tests/support/OpenSslServer.h"

#include "tests/support/FreeLoopbackPorts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrin::test {
namespace {

enum class WaitState { WaitingToRead, Busy, Unknown };

// Whether the process sleeps in a call that waits for something to read
// (select, poll, read, recv), as /proc tells; running or sleeping in any
// other call (a write to a full connection) is busy.
WaitState WaitStateOf(pid_t pid)
{
    if (pid <= 0)
        return WaitState::Unknown;
    // The file starts with the number of the system call the process sleeps in, or with the word
    // "running". A process blocked outside a system call shows -1, which matches none of the waits
    // below and counts as busy.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(in >> first))
        return WaitState::Unknown;
    if (first == "running")
        return WaitState::Busy;
    long number = -1;
    try {
        number = std::stol(first);
    } catch (const std::exception&) {
        return WaitState::Unknown;
    }
    // Some architectures have no select or poll call of their own, so those two numbers are listed
    // only where they are defined.
    const long waits[] = {SYS_pselect6, SYS_ppoll, SYS_read, SYS_recvfrom, SYS_recvmsg,
#ifdef SYS_select
                          SYS_select,
#endif
#ifdef SYS_poll
                          SYS_poll,
#endif
    };
    for (const long w : waits)
        if (number == w)
            return WaitState::WaitingToRead;
    return WaitState::Busy;
}

// True once 127.0.0.1:port is listening (state 0A in /proc/net/tcp); asking
// by connecting would hand s_server a client of its own.
bool IsListening(unsigned port)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    }
    return false;
}

// Runs in the forked child only. The argument pointers lead into the caller's strings, which stay
// alive until the exec replaces the process. When the exec fails, _exit leaves without running the
// exit handlers inherited from the test.
[[noreturn]] void ExecOpenSsl(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("openssl"));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp("openssl", argv.data());
    ::_exit(127);
}

} // namespace

void OpenSslServer::RunOpenSsl(const std::vector<std::string>& arguments, const std::string& folder)
{
    const std::string log = folder + "/openssl.log";
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("OpenSslServer: fork failed");
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ExecOpenSsl(arguments);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed too. Status 126 means the folder could not be
    // entered and 127 that openssl could not be run; in the first case no log was written by this
    // call.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        throw std::runtime_error("openssl " + (arguments.empty() ? std::string() : arguments[0]) + " failed: " + text);
    }
}

OpenSslServer::OpenSslServer() : OpenSslServer(Options{}) {}

OpenSslServer::OpenSslServer(const Options& options)
{
    ::signal(SIGPIPE, SIG_IGN); // a server that ended must not end the test
    const std::string folder = m_folder.path().string();
    // A given certificate needs its key file as well, since copy_file throws without one. Both
    // branches leave cert.pem and key.pem in the folder, so the s_server command below is the same
    // for either.
    if (options.certificateFile.empty()) {
        std::vector<std::string> request = {"req", "-x509", "-newkey", options.key, "-nodes", "-keyout", "key.pem",
                                            "-out", "cert.pem", "-days", "2", "-utf8", "-subj", options.subject,
                                            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"};
        request.insert(request.end(), options.reqArguments.begin(), options.reqArguments.end());
        RunOpenSsl(request, folder);
    } else {
        std::filesystem::copy_file(options.certificateFile, m_folder / "cert.pem");
        std::filesystem::copy_file(options.keyFile, m_folder / "key.pem");
    }
    std::filesystem::create_directory(TrustFolder());
    std::filesystem::copy_file(m_folder / "cert.pem", TrustFolder() + "/cert.pem");

    m_port = PickFreeLoopbackPort();
    std::vector<std::string> arguments = {"s_server", "-accept", std::string(kHost) + ":" + std::to_string(m_port),
                                          "-cert", "cert.pem", "-key", "key.pem", "-quiet"};
    arguments.insert(arguments.end(), options.extraArguments.begin(), options.extraArguments.end());

    // Close-on-exec keeps these descriptors out of other programs the test starts, which could
    // otherwise hold a pipe open after the server ended. The copies dup2 makes on 0 and 1 do not
    // inherit the flag and stay open in s_server.
    int toServer[2];
    int fromServer[2];
    if (::pipe2(toServer, O_CLOEXEC) != 0 || ::pipe2(fromServer, O_CLOEXEC) != 0)
        throw std::runtime_error("OpenSslServer: pipe failed");
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("OpenSslServer: fork failed");
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::dup2(toServer[0], 0);
        ::dup2(fromServer[1], 1);
        // Error output goes to a log of its own, so it cannot mix with the client's bytes that are
        // collected from standard output.
        const int errors = ::open((folder + "/s_server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errors, 2);
        ExecOpenSsl(arguments);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    // The parent has let go of the server's ends by now. Were fromServer[1] still open here,
    // ReadOutput would never see the end of the output, and the join in Stop() would not return.
    m_input = toServer[1];
    m_output = fromServer[0];
    m_reader = std::thread([this] { ReadOutput(); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsListening(m_port)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // waitpid has already collected the child, so its number must not be signalled or
            // waited for again. Stop() then only joins the reader. Both cleanup calls are needed
            // because the destructor does not run when this constructor throws, and destroying a
            // joinable thread would end the test process.
            m_pid = -1;
            Stop();
            ClosePipes();
            throw std::runtime_error("OpenSslServer: s_server ended at start");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            ClosePipes();
            throw std::runtime_error("OpenSslServer: s_server does not listen");
        }
        ::usleep(10000);
    }
}

OpenSslServer::~OpenSslServer()
{
    Stop();
    ClosePipes();
}

// The pipes stay open until the object goes: a thread of the test that is
// still in Send() when the server is stopped meets a pipe without reader
// (EPIPE), never a descriptor closed under it and perhaps reused meanwhile.
void OpenSslServer::Stop()
{
    // Makes a second call harmless, as when a test stops the server and the destructor does so
    // again. It also keeps -1 away from kill, which would take it as every process it may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    // The server's end of its output is gone with it: the reader sees the end.
    if (m_reader.joinable())
        m_reader.join();
}

void OpenSslServer::ClosePipes()
{
    // Works through pointers so that the members themselves become -1, and a repeated call closes
    // nothing twice.
    for (int* fd : {&m_input, &m_output}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void OpenSslServer::ReadOutput()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the output and a read error are treated alike. The flag is set under the
        // lock, so a waiter cannot check it, miss the change and then sleep through the
        // notification.
        if (n <= 0) {
            {
                std::lock_guard lock(m_lock);
                m_ended = true;
            }
            m_arrived.notify_all();
            return;
        }
        {
            std::lock_guard lock(m_lock);
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
        m_arrived.notify_all();
    }
}

void OpenSslServer::Send(std::string_view bytes)
{
    // A write may take only part of the bytes: if 60 of 100 are taken, the next pass offers the
    // remaining 40. With SIGPIPE ignored by the constructor, a server that is gone shows up as a
    // failed write and becomes the exception.
    while (!bytes.empty() && m_input >= 0) {
        const ssize_t n = ::write(m_input, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("OpenSslServer: cannot write to s_server");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool OpenSslServer::WaitUntilSent(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // FIONREAD tells how many bytes lie in the pipe that s_server has not read yet.
        int waiting = 0;
        if (m_input < 0 || m_pid <= 0 || ::ioctl(m_input, FIONREAD, &waiting) != 0)
            return false;
        // Once its input is empty, s_server has read everything; waiting
        // again for its input or for the client, it has written all of it
        // that it can write before the client sends.
        if (waiting == 0) {
            const WaitState state = WaitStateOf(m_pid);
            if (state == WaitState::Unknown) {
                ::usleep(100000); // cannot look: give it a moment instead
                return true;
            }
            if (state == WaitState::WaitingToRead)
                return true;
        }
        // Checked after the look at the server, so even a limit of 0 looks once.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ::usleep(5000);
    }
}

std::string OpenSslServer::Received() const
{
    std::lock_guard lock(m_lock);
    return m_received;
}

// Searches everything collected since the start, so text split over several reads is found, and
// text that came before the call satisfies it at once.
bool OpenSslServer::WaitForReceived(std::string_view text, int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return m_received.find(text) != std::string::npos; });
}

// `size` is the total since the server started, not the number of bytes still to come.
bool OpenSslServer::WaitForReceivedSize(std::size_t size, int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_received.size() >= size; });
}

} // namespace kavrin::test

namespace kavrin::test {

// The reader sets m_ended only after it has stored all earlier output. The end that Stop() causes
// counts as well, so after Stop() this returns true at once.
bool OpenSslServer::WaitForEnd(int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_ended; });
}

} // namespace kavrin::test
