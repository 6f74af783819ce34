/*
 * Starts the service as a child process with a prepared environment and watches it from outside,
 * through its log, its output file, /proc and its exit status. The constructor builds every string
 * before the fork, so that the child has only system calls left to make before execve. Running()
 * is the one place that reaps the child; it then sets m_status to zero or more, and from there on
 * no signal is sent, because the pid may belong to another process. WaitForExit() and the
 * destructor rely on it.
 */
#include "tests/support/ServiceProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavrin::test {
namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty text, so a log not yet created counts as one
    // without matches.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The inodes of the sockets among the descriptors of process `pid`.
std::set<std::string> SocketInodes(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A socket's link reads "socket:[12345]": 14 characters less the prefix of 8 and the
        // bracket leave "12345". A descriptor closed in the meantime sets ec and is passed over.
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        const std::string prefix = "socket:[";
        if (!ec && target.rfind(prefix, 0) == 0 && target.back() == ']')
            inodes.insert(target.substr(prefix.size(), target.size() - prefix.size() - 1));
    }
    return inodes;
}

// Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, or the
// search would never move on.
int Count(const std::string& haystack, const std::string& needle)
{
    int n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

} // namespace

std::filesystem::path ServiceProcess::Binary()
{
#ifdef KAVRIN_BINARY_DIR
    return std::filesystem::path(KAVRIN_BINARY_DIR) / "service" / "KavrinSrv";
#else
    const char* dir = std::getenv("KAVRIN_BINARY_DIR");
    return std::filesystem::path(dir ? dir : ".") / "service" / "KavrinSrv";
#endif
}

ServiceProcess::ServiceProcess(Options options) : m_options(std::move(options))
{
    // Beside the home directory, not in it: "/tmp/t/home" gives "/tmp/t/home.out".
    if (m_options.output.empty())
        m_options.output = m_options.home.parent_path() / (m_options.home.filename().string() + ".out");

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // NOTIFY_SOCKET and LISTEN_FDS are systemd's: inherited from a test run under it, they would
    // tie the service to the test's own supervisor.
    for (const char* name : {"NOTIFY_SOCKET", "KAVRIN_RUNDIR", "KAVRIN_REGISTRY", "LISTEN_FDS"})
        env.erase(name);
    env["KAVRIN_HOME"] = m_options.home.string();
    // Events go to a system log that is not there, unless a test plays it.
    env["KAVRIN_SYSLOG_SOCKET"] = (m_options.home.parent_path() / "no-syslog").string();
    // The administrator channel takes free ports unless a test (inside a
    // private network) asks for the fixed ones: tests never hold the
    // host's own ports.
    env["KAVRIN_VIEWER_PORT"] = "0";
    env["KAVRIN_DISCOVERY_PORT"] = "0";
    if (!m_options.registry.empty())
        env["KAVRIN_REGISTRY"] = m_options.registry.string();
    // Applied last, so a test's entries win over the inherited values and the settings above. An
    // entry without "=" sets an empty value; it does not remove the name.
    for (const auto& entry : m_options.environment) {
        const auto eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // The pointers lead into envStrings, which must not grow from here on, as growing could move
    // the strings.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // With a launcher, its first word is what execve starts, without a PATH search, and m_pid is
    // the launcher's pid. It has to exec the service in place for signals and /proc to concern the
    // service.
    std::vector<std::string> argStrings = m_options.launcher;
    argStrings.push_back(m_options.binary.empty() ? Binary().string() : m_options.binary.string());
    argStrings.insert(argStrings.end(), m_options.args.begin(), m_options.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string output = m_options.output.string();
    const std::string workingDirectory = m_options.workingDirectory.string();
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A test that makes the service crash wants its record, not a core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child gives up by itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        // Blocked and ignored signals survive execve, so the test runner's settings would
        // otherwise reach the service.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signo : {SIGPIPE, SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
            ::signal(signo, SIG_DFL);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // Comes after the output file is opened, so a relative output path counts from the test's
        // directory; a relative binary path counts from the new one.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(127);
        // Standard input reads as empty. Once the copies sit on 0 to 2, close_range closes
        // everything from 3 up, including the originals and whatever the test had open. execve
        // returns only on failure, which then shows as exit status 127.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

ServiceProcess::~ServiceProcess()
{
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        (void)WaitForExit(10000);
    }
}

void ServiceProcess::Signal(int signo) const
{
    if (m_pid > 0 && m_status < 0)
        ::kill(m_pid, signo);
}

void ServiceProcess::SignalRunLoop(int signo) const
{
    // The main thread's id equals the pid, so the signal reaches that thread; with kill() the
    // kernel may pick any thread that does not block it.
    if (m_pid > 0 && m_status < 0)
        ::syscall(SYS_tgkill, m_pid, m_pid, signo);
}

std::string ServiceProcess::LogText() const { return ReadAll(m_options.home / "KavrinSrv.log"); }

int ServiceProcess::CountInLog(const std::string& text) const { return Count(LogText(), text); }

bool ServiceProcess::WaitForLog(const std::string& text, int timeoutMs, int count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Counts over the whole log, not from the time of the call: to wait for a second
        // occurrence, pass 2. The look comes before the deadline check, so a timeout of 0 still
        // looks once.
        if (CountInLog(text) >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ServiceProcess::Running()
{
    if (m_status >= 0)
        return false;
    int status = 0;
    const pid_t r = ::wait4(m_pid, &status, WNOHANG, &m_usage);
    if (r == m_pid) {
        // Exit code 3 gives 3, death by SIGKILL (9) gives 137. Neither is negative, which keeps -1
        // free for WaitForExit()'s timeout.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int ServiceProcess::WaitForExit(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

std::vector<unsigned> ServiceProcess::ListeningPorts() const
{
    std::vector<unsigned> ports;
    if (m_pid <= 0 || m_status >= 0)
        return ports;
    // The table lists every IPv4 TCP socket of the process's network namespace, so the inodes pick
    // out its own.
    const std::set<std::string> inodes = SocketInodes(m_pid);
    // One line a socket: "sl local rem st tx:rx tr:when retrnsmt uid timeout
    // inode ...", addresses as hex "ADDR:PORT", 0A the listening state.
    std::ifstream table("/proc/" + std::to_string(m_pid) + "/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        // "0100007F:1F90" gives port 0x1F90 = 8080.
        const auto colon = local.find(':');
        if (state == "0A" && colon != std::string::npos && inodes.count(inode) > 0)
            ports.push_back(static_cast<unsigned>(std::stoul(local.substr(colon + 1), nullptr, 16)));
    }
    return ports;
}

long ServiceProcess::PeakRssKb() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    // A process that has exited no longer shows this line, so the peak has to be read while it
    // runs; otherwise the result is -1.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool ServiceProcess::WaitUntilStopIsHeard(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Signal n is bit n - 1 of the mask: SIGTERM (15) is 0x4000. The constructor starts the child
    // with an empty mask, so the bit appears only once the started program blocks SIGTERM; from
    // then on the signal stays pending instead of killing it.
    const unsigned long long sigterm = 1ull << (SIGTERM - 1);
    do {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & sigterm) != 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Standard output and error share one open file, so their texts appear in the order written.
std::string ServiceProcess::Output() const { return ReadAll(m_options.output); }

} // namespace kavrin::test
