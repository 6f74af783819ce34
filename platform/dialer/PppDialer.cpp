/*
 * Drives pppd as a child process and reads its state back from the system instead of keeping it in
 * memory. Dial checks the entry against the peers folder, builds the argument list, spawns pppd
 * and waits for that process to exit; success puts the entry in m_dialled. HangUp takes it out
 * again, finds the running daemon through its link pid file and signals it. The status queries
 * read pid files, /proc and the interface list afresh, so they also see links that other programs
 * brought up.
 */
#include "platform/dialer/PppDialer.h"

#include "platform/process/SpawnAttributes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace kavrin {
namespace {

std::mutex g_dialerMutex;
// Null until SystemDialer first needs it or SetSystemDialer puts one in; both hold g_dialerMutex
// while they touch it.
std::shared_ptr<Dialer> g_dialer;

// Owns one descriptor, with -1 for none, so the early returns in Dial and WaitForExit leak
// nothing. Copying is deleted because a second owner would close the same number again, perhaps
// after the system has given it to another file.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// pppd's exit codes, as its manual gives them.
std::string PppdExitReason(int code)
{
    switch (code) {
    case 1: return "pppd: schwerer Fehler";
    case 2: return "pppd: Fehler in den Optionen";
    case 3: return "pppd: darf nicht laufen (nicht root)";
    case 4: return "pppd: der Kernel unterstützt PPP nicht";
    case 5: return "pppd: durch ein Signal beendet";
    case 6: return "pppd: die serielle Schnittstelle konnte nicht gesperrt werden";
    case 7: return "pppd: die serielle Schnittstelle konnte nicht geöffnet werden";
    case 8: return "pppd: das Verbindungsskript schlug fehl";
    case 9: return "pppd: das pty Kommando konnte nicht ausgeführt werden";
    case 10: return "pppd: die PPP Aushandlung schlug fehl";
    case 11: return "pppd: die Gegenstelle konnte sich nicht authentifizieren";
    case 15: return "pppd: die Gegenstelle antwortet nicht";
    case 16: return "pppd: das Modem hat aufgelegt";
    case 17: return "pppd: serielle Schleife erkannt";
    case 18: return "pppd: das Init-Skript schlug fehl";
    case 19: return "pppd: die Authentifizierung bei der Gegenstelle schlug fehl";
    // Codes without a case of their own end here: 12 gives "pppd: Exit-Code 12".
    default: return "pppd: Exit-Code " + std::to_string(code);
    }
}

// A descriptor that becomes readable when process pid has ended; -1 when the
// system cannot give one.
int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // A kernel without this call makes it fail with -1, which sends WaitForExit to its sleeping
    // branch.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Whether pid names a process that has not ended (a zombie has ended: the
// one that reaps it may be slow or absent).
bool ProcessExists(pid_t pid)
{
    // Signal 0 sends nothing and only tests the pid. EPERM means that the process is there but
    // belongs to another user, so it counts as existing.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself hold a ')', so the search runs from
    // the right. In "812 (pppd) Z 1" the last ')' is at index 9 and the state letter two further
    // on, at 11.
    const auto paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] != 'Z';
}

// Waits up to timeoutMs for process pid to end: event-driven through a
// pidfd, else by looking every 50 ms.
bool WaitForExit(pid_t pid, int timeoutMs, bool isChild, int* status)
{
    // A fixed point on the steady clock: neither repeated wake-ups nor a change of the system time
    // stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Fd pidfd(OpenPidFd(pid));
    while (true) {
        // A child is reaped here, which fills status. Another process can only be watched until it
        // disappears; status stays untouched then, so HangUp may pass nullptr.
        if (isChild) {
            const pid_t r = ::waitpid(pid, status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR))
                return r == pid;
        } else if (!ProcessExists(pid)) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // Tested after the process itself, so even a time-out of 0 looks once.
        if (left <= 0)
            return false;
        // A child's wake-up goes round the loop again so that waitpid can collect its status; for
        // another process the wake-up is already the answer.
        if (pidfd.get() >= 0) {
            // Readable once the process has ended, reaped or not.
            pollfd p{pidfd.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) > 0 && !isChild)
                return true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 50)));
        }
    }
}

bool InterfaceIsUp(const std::string& device)
{
    // The name has to fit ifr_name together with its closing zero, which on Linux leaves 15
    // characters. That zero comes from request{} below, as memcpy copies none.
    if (device.empty() || device.size() >= IFNAMSIZ)
        return false;
    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return false;
    ifreq request{};
    std::memcpy(request.ifr_name, device.c_str(), device.size());
    return ::ioctl(sock.get(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP);
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string PppDialer::PeersFolder()
{
    const char* env = std::getenv("KAVRIN_PPP_PEERS");
    return env && *env ? env : "/etc/ppp/peers";
}

// nullopt means that the folder could not be opened, an empty list that it holds no regular file;
// Gap reports the two differently.
std::optional<std::vector<std::string>> PppDialer::ListEntries()
{
    std::error_code ec;
    fs::directory_iterator it(PeersFolder(), ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& file : it) {
        // With an error code, an entry whose type cannot be read is left out instead of throwing.
        // The test follows symbolic links, so a link to a regular file is listed.
        std::error_code typeError;
        if (file.is_regular_file(typeError))
            names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file without a second line still succeeds, with an empty device that InterfaceIsUp then
// reports as down.
bool PppDialer::ReadLinkPidFile(const std::string& entry, int& pid, std::string& device) const
{
    // Joined without a separator, so Options::pidFolder has to end in "/".
    std::ifstream in(m_options.pidFolder + "ppp-" + entry + ".pid");
    std::string pidText;
    if (!std::getline(in, pidText))
        return false;
    char* end = nullptr;
    const long value = std::strtol(pidText.c_str(), &end, 10);
    // Text without a number leaves end at the start. To kill(), 0 and negative values mean groups
    // of processes, and 1 is init, so none of them may get through to HangUp.
    if (end == pidText.c_str() || value <= 1)
        return false;
    pid = static_cast<int>(value);
    device.clear();
    std::getline(in, device);
    return true;
}

// Interface name -> entry, from pppd's "ppp-<entry>.pid" files, whose
// second line names the interface.
std::string PppDialer::EntryOfInterface(const std::string& device) const
{
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(m_options.pidFolder, ec)) {
        const std::string name = file.path().filename().string();
        // "ppp-" and ".pid" take 8 characters, so a name has to be longer to hold an entry.
        // "ppp-work.pid" has 12 and yields substr(4, 4), "work".
        if (name.size() <= 8 || name.rfind("ppp-", 0) != 0 || !name.ends_with(".pid"))
            continue;
        std::ifstream in(file.path());
        std::string pid;
        std::string ifname;
        if (std::getline(in, pid) && std::getline(in, ifname) && ifname == device)
            return name.substr(4, name.size() - 8);
    }
    return {};
}

// Takes in ppp interfaces whoever started them; the entry is empty when no link pid file names the
// interface.
std::vector<DialupConnection> PppDialer::ActiveConnections()
{
    std::vector<DialupConnection> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || std::string_view(ifa->ifa_name).rfind("ppp", 0) != 0)
            continue;
        if (!(ifa->ifa_flags & IFF_UP))
            continue;
        const std::string device = ifa->ifa_name;
        // getifaddrs gives a node per address, so an interface with both IPv4 and IPv6 turns up
        // more than once.
        const bool known = std::any_of(result.begin(), result.end(),
                                       [&](const DialupConnection& c) { return c.device == device; });
        if (!known)
            result.push_back({EntryOfInterface(device), device});
    }
    return result;
}

bool PppDialer::IsAvailable() { return ::access(m_options.pppd.c_str(), X_OK) == 0; }

// Goes from the program to the folder to its contents and reports the first that is lacking, with
// the path concerned; a default DialupGap means that nothing is.
DialupGap PppDialer::Gap()
{
    if (!IsAvailable())
        return {DialupGap::kProgram, m_options.pppd};
    const auto entries = ListEntries();
    if (!entries)
        return {DialupGap::kPhoneBook, PeersFolder()};
    if (entries->empty())
        return {DialupGap::kNoEntries, PeersFolder()};
    return {};
}

// A pid file can outlive its pppd, and a running pppd may not have its interface up yet, so all
// three tests have to hold. The first one fills pid and device for the others.
bool PppDialer::IsConnected(const std::string& entry)
{
    int pid = 0;
    std::string device;
    return ReadLinkPidFile(entry, pid, device) && ProcessExists(pid) && InterfaceIsUp(device);
}

// Blocks until pppd has exited, timed out or failed to start, and sets error on each false return.
// m_lock is taken only for the insert at the end, so a long dial does not hold up HangUp for
// another entry.
bool PppDialer::Dial(const std::string& entry, const std::string& user, const std::string& password,
                     std::string& error)
{
    // The entry becomes part of pppd's command line: only a name that the
    // phone book lists is taken, so no option can be smuggled in.
    const auto entries = ListEntries();
    if (entry.empty() || entry[0] == '-' || !entries ||
        std::find(entries->begin(), entries->end(), entry) == entries->end()) {
        error = "kein DFÜ-Eintrag \"" + entry + "\" in " + PeersFolder();
        return false;
    }
    if (!IsAvailable()) {
        error = m_options.pppd + " is not installed";
        return false;
    }

    const std::string peers = PeersFolder();
    std::vector<std::string> args = {m_options.pppd};
    // "call" looks in /etc/ppp/peers alone, so another folder needs "file" with a full path. Paths
    // compare by element: "/etc/ppp/peers/" with a closing slash counts as different and takes the
    // "file" branch, which still names the same file.
    if (fs::path(peers) == fs::path("/etc/ppp/peers")) {
        args.insert(args.end(), {"call", entry});
    } else {
        args.insert(args.end(), {"file", (fs::path(peers) / entry).string()});
    }
    // linkname makes pppd write ppp-<entry>.pid, by which IsConnected, HangUp and EntryOfInterface
    // find the link later.
    args.insert(args.end(), {"updetach", "linkname", entry});
    if (!user.empty())
        args.insert(args.end(), {"user", user});

    // The password travels through a pipe that pppd reads as descriptor 3.
    Fd passwordRead;
    if (!password.empty()) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        // Closed at the end of this block, before the spawn, so pppd reads the password and then
        // meets the end of the stream.
        Fd writeEnd(ends[1]);
        // Keep the read end clear of 3: dup2 onto itself would keep its
        // close-on-exec flag.
        passwordRead.Reset(::fcntl(ends[0], F_DUPFD_CLOEXEC, 10));
        ::close(ends[0]);
        // The write happens before there is a reader. Under 4096 bytes it fits the pipe's buffer
        // and cannot block; a short write is a failure, as pppd would get only part of the
        // password.
        if (passwordRead.get() < 0 || password.size() >= 4096 ||
            ::write(writeEnd.get(), password.data(), password.size()) !=
                static_cast<ssize_t>(password.size())) {
            error = "das Passwort kann pppd nicht übergeben werden";
            return false;
        }
        args.insert(args.end(), {"plugin", "passwordfd.so", "passwordfd", "3"});
    }

    // The child carries these out in the order added: the pipe has to reach 3 before the closing
    // of the rest takes its original number away.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (passwordRead.get() >= 0)
        posix_spawn_file_actions_adddup2(&actions, passwordRead.get(), 3);
    // Nothing else of ours reaches pppd: an inherited descriptor without
    // close-on-exec (a socket, a log file) would stay open in the daemon, and
    // a stray descriptor 3 would pass for the password pipe.
    posix_spawn_file_actions_addclosefrom_np(&actions, passwordRead.get() >= 0 ? 4 : 3);

    // pppd must not inherit the service's blocked control signals or its
    // ignored SIGPIPE: it is ended with SIGTERM.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    ClearInheritedSignals(attributes);

    // argv points into the strings of args, so args must stay unchanged until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // The error number is the return value, not errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&child, m_options.pppd.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    passwordRead.Reset();
    if (rc != 0) {
        error = m_options.pppd + " kann nicht gestartet werden: " + std::strerror(rc);
        return false;
    }

    // With "updetach" pppd returns once the link is up (0) or has failed.
    int status = 0;
    // After a time-out pppd gets SIGTERM and a second wait, which reaps it if it ends in time. Its
    // status no longer counts: the dial fails even if the link came up at the last moment.
    if (!WaitForExit(child, m_options.dialTimeoutMs, true, &status)) {
        ::kill(child, SIGTERM);
        (void)WaitForExit(child, m_options.hangUpTimeoutMs, true, &status);
        error = "pppd hat die Verbindung nicht rechtzeitig hergestellt";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = WIFEXITED(status) ? PppdExitReason(WEXITSTATUS(status)) : "pppd durch ein Signal beendet";
        return false;
    }
    const std::lock_guard guard(m_lock);
    m_dialled.insert(entry);
    return true;
}

bool PppDialer::HangUp(const std::string& entry)
{
    {
        // Erasing under the lock decides who goes on: of two calls for the same entry at once,
        // only one signals pppd.
        const std::lock_guard guard(m_lock);
        if (m_dialled.erase(entry) == 0)
            return true; // not ours: never ended by us
    }
    int pid = 0;
    std::string device;
    if (!ReadLinkPidFile(entry, pid, device) || !ProcessExists(pid))
        return true; // the link has already gone

    // Only the pppd of the pid file: a reused pid of another program is left alone.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel cuts the name in comm to 15 characters, so ours is cut the same way before
    // comparing. An empty name means that comm could not be read; the signal is sent all the same.
    if (!name.empty() && name != BaseName(m_options.pppd).substr(0, 15))
        return true;
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH)
        return false;
    // The daemon left by "updetach" is not the process that Dial spawned and reaped, so waitpid
    // cannot be used on it.
    return WaitForExit(pid, m_options.hangUpTimeoutMs, false, nullptr);
}

// The caller's shared_ptr keeps its dialer alive even when SetSystemDialer replaces it meanwhile.
std::shared_ptr<Dialer> SystemDialer()
{
    const std::lock_guard lock(g_dialerMutex);
    if (!g_dialer)
        g_dialer = std::make_shared<PppDialer>();
    return g_dialer;
}

// A null pointer makes the next SystemDialer call create a PppDialer with default options.
void SetSystemDialer(std::shared_ptr<Dialer> dialer)
{
    const std::lock_guard lock(g_dialerMutex);
    g_dialer = std::move(dialer);
}

} // namespace kavrin
