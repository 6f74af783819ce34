// The whole mail cycle of the service, end to end: KavrinSrv (the built
// program, run as a child process) fetches mail from a private dovecot over
// POP3 or IMAP and delivers it to an SMTP sink on loopback, in one cycle
// started by SIGUSR1. Beside it, in the same run and in turns, the floor
// program (bench/floor.cpp: the same system calls per mail, no parsing) and
// fetchmail do the same job, each with the same mail in a mailbox of its
// own and the same sink. Two jobs: 2,000 messages of 20 KB ("small") and 5
// of 20 MB ("large").
//
// The service runs twice per round: with KAVRIN_BENCH_COUNT_PAUSES=1 (the
// fixed pauses of its design, 100 ms after each batch written to a message
// file and 200 ms before each end of data, are counted instead of slept, so
// its wall time is its own work; "pause_s" says how long they would have
// taken) and, once per job with fewer messages, with the pauses real; the
// floor program then runs that job too, waiting the same pauses.
//
// Reports for each: wall time, CPU time (user and system) and peak resident
// memory, the messages and bytes that reached the sink, per message / per
// MB figures, and the service's CPU per message over the floor's. With
// $KAVRIN_BENCH_CALLGRIND set, the user-space instructions per message and
// per MiB of each program come from callgrind (a run with the messages less
// a run without). See README.md for the variables.
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "platform/registry/Registry.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSmallSize = 20 * 1024;
constexpr std::size_t kLargeSize = 20 * 1024 * 1024;

// The message counts; $KAVRIN_BENCH_SMALL / $KAVRIN_BENCH_LARGE make a
// quick trial run smaller.
std::size_t Count(const char* variable, std::size_t standard)
{
    const char* value = std::getenv(variable);
    return value && *value ? static_cast<std::size_t>(std::strtoul(value, nullptr, 10)) : standard;
}
const std::size_t kSmallCount = Count("KAVRIN_BENCH_SMALL", 2000);
const std::size_t kLargeCount = Count("KAVRIN_BENCH_LARGE", 5);
// With the pauses real the wall time is theirs: fewer messages.
const std::size_t kSmallRealCount = Count("KAVRIN_BENCH_SMALL_REAL", 100);
const std::size_t kLargeRealCount = Count("KAVRIN_BENCH_LARGE_REAL", 2);
// Under callgrind everything is some fifty times slower.
const std::size_t kSmallCallgrindCount = Count("KAVRIN_BENCH_SMALL_CALLGRIND", 100);
const std::size_t kLargeCallgrindCount = Count("KAVRIN_BENCH_LARGE_CALLGRIND", 1);
// Rounds of service, floor and fetchmail in turn; medians are reported.
const std::size_t kRounds = Count("KAVRIN_BENCH_ROUNDS", 5);

// An SMTP server that accepts everything and keeps nothing but counts: the
// messages whose data ended, and their bytes.
class SinkSmtpServer {
public:
    SinkSmtpServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~SinkSmtpServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_acceptor.join();
        for (auto& t : m_sessions)
            t.join();
    }
    unsigned Port() const { return m_port; }
    long Messages() const { return m_messages; }
    long long Bytes() const { return m_bytes; }
    void Reset() { m_messages = 0, m_bytes = 0; }

private:
    void Accept()
    {
        while (!m_stop) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_sessions.emplace_back([this, fd] { Serve(fd); });
        }
    }
    static bool Send(int fd, std::string_view text)
    {
        return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    void Serve(int fd)
    {
        Send(fd, "220 sink ESMTP\r\n");
        std::string pending;
        bool inData = false;
        long long dataBytes = 0;
        std::vector<char> buffer(1 << 20);
        while (true) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            pending.append(buffer.data(), static_cast<std::size_t>(n));
            std::size_t pos = 0;
            bool quit = false;
            while (true) {
                if (inData) {
                    // The end of the data is a line that is only ".".
                    const auto end = pending.find("\r\n.\r\n", pos);
                    if (end == std::string::npos) {
                        // Keep the tail that may start the terminator.
                        const std::size_t keep = std::min<std::size_t>(pending.size() - pos, 4);
                        dataBytes += static_cast<long long>(pending.size() - pos - keep);
                        pos = pending.size() - keep;
                        break;
                    }
                    dataBytes += static_cast<long long>(end + 2 - pos);
                    pos = end + 5;
                    inData = false;
                    ++m_messages;
                    m_bytes += dataBytes;
                    Send(fd, "250 2.6.0 Queued\r\n");
                    continue;
                }
                const auto eol = pending.find("\r\n", pos);
                if (eol == std::string::npos)
                    break;
                std::string verb = pending.substr(pos, std::min<std::size_t>(4, eol - pos));
                for (char& c : verb)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                pos = eol + 2;
                if (verb == "DATA") {
                    inData = true;
                    dataBytes = 0;
                    // The data may begin right away with the terminator of an empty mail.
                    pending.insert(pos, "\r\n");
                    Send(fd, "354 go ahead\r\n");
                } else if (verb == "QUIT") {
                    Send(fd, "221 bye\r\n");
                    quit = true;
                    break;
                } else if (verb == "EHLO") {
                    Send(fd, "250-sink\r\n250 8BITMIME\r\n");
                } else {
                    Send(fd, "250 OK\r\n");
                }
            }
            pending.erase(0, pos);
            if (quit)
                break;
        }
        ::close(fd);
    }

    int m_listen = -1;
    unsigned m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_messages{0};
    std::atomic<long long> m_bytes{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_sessions;
};

void FillMailbox(kavrin::test::Dovecot& dovecot, const std::string& user, bool large, std::size_t count)
{
    static constexpr std::string_view kLine =
        "The quick brown fox jumps over the lazy dog, again and again and again.\n";
    const std::size_t size = large ? kLargeSize : kSmallSize;
    for (std::size_t n = 1; n <= count; ++n) {
        std::string text = "From: sender@example.org\nTo: kollege@firma.test\nSubject: Message " +
                           std::to_string(n) + "\nMessage-ID: <" + std::to_string(n) + "." + user +
                           "@bench.test>\n\n";
        text.reserve(size + kLine.size());
        while (text.size() < size)
            text += kLine;
        dovecot.AddMessage(user, text);
    }
}

// The mailbox just filled, and whatever the run before left, is written
// out before a measured run starts: otherwise its write-back lands inside
// one program's run and not the other's, and the journal it takes turns
// the same unlink into twice the kernel time from one run to the next.
void SettleFileSystem()
{
    ::sync();
}

enum class Program { Kavrin, Floor, Fetchmail };

const char* NameOf(Program program)
{
    switch (program) {
    case Program::Kavrin:
        return "kavrin";
    case Program::Floor:
        return "floor";
    case Program::Fetchmail:
        break;
    }
    return "fetchmail";
}

// $KAVRIN_BENCH_PROGRAMS (e.g. "kavrin" or "kavrin,floor") runs only the
// programs it names, for a quicker look at one of them; the ratios need
// both of their programs.
bool Wanted(Program program)
{
    const char* list = std::getenv("KAVRIN_BENCH_PROGRAMS");
    if (!list || !*list)
        return true;
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, ','))
        if (name == NameOf(program))
            return true;
    return false;
}

struct Setup {
    Setup()
    {
        for (Program program : {Program::Kavrin, Program::Floor, Program::Fetchmail})
            dovecot.AddUser(NameOf(program), "secret");
    }
    kavrin::test::Dovecot dovecot;
    SinkSmtpServer sink;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

struct Job {
    bool imap = false;
    bool large = false;
    std::size_t count = 0;
    bool realPauses = false;  // the service and the floor
    std::string callgrindOut; // "" = not under callgrind
};

struct RunResult {
    std::string error; // "" = the run went through
    double wall = 0;
    rusage usage{};
    double peakMb = 0;
    double pauses = 0; // the service's counted pauses, seconds
    long messages = 0;
    long long bytes = 0;
};

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds(const rusage& u)
{
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// VmHWM of a running process, in MB (0 when it cannot be read).
double PeakResidentMb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// User and system CPU seconds a running process (all its threads) used so
// far, from /proc; {-1, -1} when it cannot be read.
std::pair<double, double> ProcessCpu(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {-1, -1};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    double utime = -1, stime = -1;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14)
            utime = std::strtod(field.c_str(), nullptr);
        else if (index == 15)
            stime = std::strtod(field.c_str(), nullptr);
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {utime / tick, stime / tick};
}

timeval ToTimeval(double seconds)
{
    timeval t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.tv_sec)) * 1e6);
    return t;
}

// The process of the service itself: under strace the child we started is
// strace, and signals for the service must go to strace's own child.
pid_t TracedChild(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    return in >> child ? child : pid;
}

std::vector<std::string> Callgrind(const std::string& outFile)
{
    // The service starts in a few seconds under callgrind too; the
    // instructions are counted from the start, which the run without
    // messages takes away again.
    return {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + outFile};
}

// The instructions a callgrind output file counted (its "summary:" or
// "totals:" line); -1 when there is none.
double CallgrindInstructions(const std::string& outFile)
{
    std::ifstream in(outFile);
    std::string line;
    double total = -1;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0)
            total = std::strtod(line.c_str() + 8, nullptr);
        else if (line.rfind("totals:", 0) == 0)
            total = std::strtod(line.c_str() + 7, nullptr);
    }
    return total;
}

// strace in front of a program when $KAVRIN_BENCH_STRACE (a table of the
// calls) or $KAVRIN_BENCH_STRACE_CALLS (every call) names a file, so that
// the service's calls and the floor's can be laid side by side; empty
// otherwise and under callgrind. The run with real pauses writes beside
// the other (".real"), the floor beside the service (".floor").
std::vector<std::string> Strace(const Job& job, const std::string& suffix)
{
    if (!job.callgrindOut.empty())
        return {};
    const std::string file = suffix + (job.realPauses ? ".real" : "");
    if (const char* table = std::getenv("KAVRIN_BENCH_STRACE"); table && *table)
        return {"/usr/bin/strace", "-c", "-f", "-o", table + file};
    if (const char* calls = std::getenv("KAVRIN_BENCH_STRACE_CALLS"); calls && *calls)
        return {"/usr/bin/strace", "-f", "-o", calls + file};
    return {};
}

RunResult RunKavrin(const Job& job)
{
    Setup& setup = TheSetup();
    RunResult result;
    kavrin::test::TempFolder folder;
    const fs::path home = folder.path() / "home";
    fs::create_directories(home);

    Kavrin_Configuration config;
    config.Server = "127.0.0.1";
    config.Port = static_cast<int>(setup.sink.Port());
    config.Postmaster = "postmaster@firma.test";
    config.Domains = {"firma.test"};
    config.Schedule_Waittime = 100000;
    config.maxnrinonepass = 100000;
    config.Internal_source_IP = "Default";
    config.External_source_IP = "Default";
    config.UseHTTPProxy = true; // the connection probe stays on loopback
    config.HTTPProxy = "127.0.0.1";
    config.HTTPProxyPort = 9;
    config.Enable_Antivirus = 0; // fetchmail does not scan either
    auto mailbox = std::make_shared<POP3_IMAP_Properties>();
    mailbox->Server = kavrin::test::Dovecot::kHost;
    mailbox->IMAP_not_POP = job.imap;
    mailbox->Port = job.imap ? setup.dovecot.ImapPort() : setup.dovecot.Pop3Port();
    mailbox->Username = NameOf(Program::Kavrin);
    mailbox->Password = "secret";
    mailbox->Displayname = "kavrin";
    mailbox->Leave_Mail_on_Host = kavrin::kLeaveMailDelete;
    config.Mailboxes = {mailbox};
    kavrin::SetRegistryPath((folder.path() / "registry.db").string());
    const bool saved = config.SaveToRegistry();
    kavrin::SetRegistryPath({});
    if (!saved)
        throw std::runtime_error("the benchmark's configuration could not be saved");

    FillMailbox(setup.dovecot, NameOf(Program::Kavrin), job.large, job.count);
    setup.sink.Reset();
    kavrin::test::ServiceProcess::Options options;
    // Another build of the service (an older one, say) on the same job.
    if (const char* binary = std::getenv("KAVRIN_BENCH_SERVICE"); binary && *binary)
        options.binary = binary;
    options.home = home;
    options.registry = folder.path() / "registry.db";
    // As installed: "debug" would also echo every log line to the console.
    options.args = {"service"};
    // The spam pass's blacklist zones are real ones: their questions go to a
    // resolver file that names no server, so that they fail at once and
    // nothing leaves this machine.
    const fs::path resolver = folder.path() / "resolv.conf";
    std::ofstream(resolver) << "# no name server: the bench asks nobody\n";
    options.environment = {"KAVRIN_RESOLV_CONF=" + resolver.string()};
    if (!job.realPauses)
        options.environment.push_back("KAVRIN_BENCH_COUNT_PAUSES=1");
    options.launcher = Strace(job, "");
    const bool traced = !options.launcher.empty();
    if (!job.callgrindOut.empty())
        options.launcher = Callgrind(job.callgrindOut);
    kavrin::test::ServiceProcess service(options);
    if (!service.WaitForLog("Starte Kavrin", 120000)) {
        result.error = "the service did not start";
        return result;
    }
    const pid_t servicePid = traced ? TracedChild(service.Pid()) : service.Pid();
    SettleFileSystem();
    // The CPU of the cycle alone: the start (a spam list load, the virus
    // engine's look for its plug-in, ...) and the stop are no mail's cost.
    const auto before = ProcessCpu(servicePid);
    const auto start = Clock::now();
    ::kill(servicePid, SIGUSR1);
    if (!service.WaitForLog(FormatResourceMessage(TextId::MailCycleFinished), 3600 * 1000)) {
        result.error = "the cycle did not end";
        return result;
    }
    const auto after = ProcessCpu(servicePid);
    result.wall = std::chrono::duration<double>(Clock::now() - start).count();
    // The peak of the service's own memory: wait4's figure also holds
    // what this process had when it forked the service.
    result.peakMb = PeakResidentMb(servicePid);
    ::kill(servicePid, SIGTERM);
    (void)service.WaitForExit(600000);
    result.usage = service.Usage();
    if (before.first >= 0 && after.first >= 0) {
        result.usage.ru_utime = ToTimeval(after.first - before.first);
        result.usage.ru_stime = ToTimeval(after.second - before.second);
    }
    result.messages = setup.sink.Messages();
    result.bytes = setup.sink.Bytes();
    // The pauses the service counted instead of sleeping them.
    const std::string output = service.Output();
    const std::string said = "fixed pauses counted: ";
    if (const auto at = output.rfind(said); at != std::string::npos)
        result.pauses = std::strtod(output.c_str() + at + said.size(), nullptr) / 1000.0;
    return result;
}

bool EnsureFetchmail()
{
    if (::access("/usr/bin/fetchmail", X_OK) == 0)
        return true;
    std::fprintf(stderr, "installing fetchmail for the comparison...\n");
    return std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fetchmail >/dev/null") == 0 &&
           ::access("/usr/bin/fetchmail", X_OK) == 0;
}

// Runs fetchmail or the floor program as a child with argv, its output in
// folder; exit codes 0 and 1 (fetchmail: "no mail") count as success.
RunResult RunChild(const Job& job, Program program, std::vector<std::string> argv, const fs::path& folder)
{
    Setup& setup = TheSetup();
    RunResult result;
    FillMailbox(setup.dovecot, NameOf(program), job.large, job.count);
    setup.sink.Reset();
    auto launcher = job.callgrindOut.empty() ? Strace(job, "." + std::string(NameOf(program)))
                                             : Callgrind(job.callgrindOut);
    argv.insert(argv.begin(), launcher.begin(), launcher.end());
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string log = (folder / "child.out").string();
    SettleFileSystem();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", folder.c_str(), 1);
        std::freopen(log.c_str(), "w", stdout);
        std::freopen(log.c_str(), "a", stderr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::wait4(pid, &status, 0, &result.usage);
    result.wall = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakMb = static_cast<double>(result.usage.ru_maxrss) / 1024.0;
    result.messages = setup.sink.Messages();
    result.bytes = setup.sink.Bytes();
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
        std::ifstream in(log);
        std::fprintf(stderr, "%s said:\n%s\n", NameOf(program), std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        result.error = std::string(NameOf(program)) + " failed";
    }
    return result;
}

RunResult RunFetchmail(const Job& job)
{
    if (!EnsureFetchmail())
        return {"fetchmail is not installed and could not be installed"};
    Setup& setup = TheSetup();
    kavrin::test::TempFolder folder;
    const fs::path rc = folder.path() / "fetchmailrc";
    {
        std::ofstream out(rc);
        out << "set no syslog\n"
            << "poll 127.0.0.1 service " << (job.imap ? setup.dovecot.ImapPort() : setup.dovecot.Pop3Port())
            << " proto " << (job.imap ? "imap" : "pop3") << "\n"
            << "  user \"fetchmail\" there with password \"secret\" is \"kollege@firma.test\" here\n"
            << "  options fetchall nokeep sslproto '' smtphost 127.0.0.1/" << setup.sink.Port() << "\n";
    }
    fs::permissions(rc, fs::perms::owner_read | fs::perms::owner_write);
    return RunChild(job, Program::Fetchmail,
                    {"/usr/bin/fetchmail", "-f", rc.string(), "-N", "--nosyslog", "-s"}, folder.path());
}

RunResult RunFloor(const Job& job)
{
    Setup& setup = TheSetup();
    kavrin::test::TempFolder folder;
    const unsigned port = job.imap ? setup.dovecot.ImapPort() : setup.dovecot.Pop3Port();
    std::vector<std::string> argv = {KAVRIN_BENCH_FLOOR,    job.imap ? "imap" : "pop3",
                                     "127.0.0.1",           std::to_string(port),
                                     NameOf(Program::Floor), "secret",
                                     std::to_string(setup.sink.Port()), folder.path().string()};
    if (job.realPauses)
        argv.push_back("pauses");
    return RunChild(job, Program::Floor, std::move(argv), folder.path());
}

RunResult Run(Program program, const Job& job)
{
    switch (program) {
    case Program::Kavrin:
        return RunKavrin(job);
    case Program::Floor:
        return RunFloor(job);
    case Program::Fetchmail:
        break;
    }
    return RunFetchmail(job);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* JobName(const benchmark::State& state)
{
    static const char* const names[] = {"pop3 20 KB", "pop3 20 MB", "imap 20 KB", "imap 20 MB"};
    return names[state.range(0) * 2 + state.range(1)];
}

// One job: rounds of the service (pauses counted), the floor program and
// fetchmail in turn, then the service and the floor once each with the
// pauses real. Counters are medians over the rounds, named
// <program>_<figure>.
void BM_Cycle(benchmark::State& state)
{
    Job job;
    job.imap = state.range(0) != 0;
    job.large = state.range(1) != 0;
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> figures;
        double totalWall = 0;
        auto record = [&](const std::string& name, const RunResult& r) {
            if (!r.error.empty()) {
                state.SkipWithError((name + ": " + r.error).c_str());
                return false;
            }
            const double messages = static_cast<double>(std::max(r.messages, 1L));
            const double mb = static_cast<double>(r.bytes) / (1024.0 * 1024.0);
            figures[name + "_cpu_ms_per_msg"].push_back(CpuSeconds(r.usage) * 1000.0 / messages);
            figures[name + "_user_ms_per_msg"].push_back(Seconds(r.usage.ru_utime) * 1000.0 / messages);
            figures[name + "_sys_ms_per_msg"].push_back(Seconds(r.usage.ru_stime) * 1000.0 / messages);
            if (mb > 0)
                figures[name + "_cpu_ms_per_MB"].push_back(CpuSeconds(r.usage) * 1000.0 / mb);
            figures[name + "_wall_ms_per_msg"].push_back(r.wall * 1000.0 / messages);
            figures[name + "_peak_rss_MB"].push_back(r.peakMb);
            figures[name + "_messages"].push_back(static_cast<double>(r.messages));
            if (name.rfind("kavrin", 0) == 0)
                figures[name + "_pause_s"].push_back(r.pauses);
            totalWall += r.wall;
            return true;
        };
        job.count = job.large ? kLargeCount : kSmallCount;
        // The service and the floor take turns at going first, so that
        // neither always runs on what the other left behind.
        for (std::size_t round = 0; round < kRounds; ++round) {
            const bool floorFirst = round % 2 == 1;
            for (Program program : {floorFirst ? Program::Floor : Program::Kavrin,
                                    floorFirst ? Program::Kavrin : Program::Floor, Program::Fetchmail})
                if (Wanted(program) && !record(NameOf(program), Run(program, job)))
                    return;
        }
        Job real = job;
        real.realPauses = true;
        real.count = job.large ? kLargeRealCount : kSmallRealCount;
        if (Wanted(Program::Kavrin) && !record("kavrin_real", Run(Program::Kavrin, real)))
            return;
        // The floor on the same job with the same waits: what the pauses
        // themselves cost beside the same calls.
        if (Wanted(Program::Floor) && !record("floor_real", Run(Program::Floor, real)))
            return;
        state.SetIterationTime(totalWall);
        for (const auto& [name, values] : figures)
            state.counters[name] = Median(values);
        const double floorCpu = Median(figures["floor_cpu_ms_per_msg"]);
        if (floorCpu > 0 && Wanted(Program::Kavrin)) {
            state.counters["kavrin_over_floor"] = Median(figures["kavrin_cpu_ms_per_msg"]) / floorCpu;
            state.counters["kavrin_real_over_floor"] = Median(figures["kavrin_real_cpu_ms_per_msg"]) / floorCpu;
        }
        const double floorRealCpu = Median(figures["floor_real_cpu_ms_per_msg"]);
        if (floorRealCpu > 0 && Wanted(Program::Kavrin))
            state.counters["kavrin_real_over_floor_real"] = Median(figures["kavrin_real_cpu_ms_per_msg"]) / floorRealCpu;
        const double fetchmailCpu = Median(figures["fetchmail_cpu_ms_per_msg"]);
        if (fetchmailCpu > 0 && Wanted(Program::Kavrin)) {
            state.counters["kavrin_over_fetchmail"] = Median(figures["kavrin_cpu_ms_per_msg"]) / fetchmailCpu;
            state.counters["kavrin_real_over_fetchmail"] = Median(figures["kavrin_real_cpu_ms_per_msg"]) / fetchmailCpu;
        }
    }
    state.SetLabel(JobName(state));
}

// User-space instructions per message and per MiB of one program under
// callgrind: a run with the messages less a run without any, so that the
// start and the end of the program do not count.
void BM_Instructions(benchmark::State& state)
{
    const auto program = static_cast<Program>(state.range(2));
    Job job;
    job.imap = state.range(0) != 0;
    job.large = state.range(1) != 0;
    // $KAVRIN_BENCH_CALLGRIND names a folder to keep the callgrind files
    // in (for callgrind_annotate), or is "1" for a temporary one.
    kavrin::test::TempFolder temporary;
    const std::string kept = std::getenv("KAVRIN_BENCH_CALLGRIND");
    const fs::path folder = kept.find('/') != std::string::npos ? fs::path(kept) : temporary.path();
    fs::create_directories(folder);
    const std::string stem = std::string(NameOf(program)) + "-" + (job.imap ? "imap" : "pop3") + (job.large ? "-large" : "-small");
    for (auto _ : state) {
        Job empty = job;
        empty.callgrindOut = (folder / (stem + "-empty.out")).string();
        const RunResult without = Run(program, empty);
        job.count = job.large ? kLargeCallgrindCount : kSmallCallgrindCount;
        job.callgrindOut = (folder / (stem + ".out")).string();
        const RunResult with = Run(program, job);
        if (!without.error.empty() || !with.error.empty()) {
            state.SkipWithError((without.error + with.error).c_str());
            return;
        }
        const double base = CallgrindInstructions(empty.callgrindOut);
        const double full = CallgrindInstructions(job.callgrindOut);
        if (base < 0 || full < 0 || with.messages <= 0) {
            state.SkipWithError("no callgrind figures");
            return;
        }
        state.SetIterationTime(with.wall);
        const double mib = static_cast<double>(with.bytes) / (1024.0 * 1024.0);
        state.counters["messages"] = static_cast<double>(with.messages);
        state.counters["instr_per_msg"] = (full - base) / static_cast<double>(with.messages);
        state.counters["instr_per_MiB"] = (full - base) / mib;
    }
    state.SetLabel(std::string(NameOf(program)) + " " + JobName(state));
}

// Arguments: protocol (0 POP3, 1 IMAP), job (0 small, 1 large).
void Jobs(benchmark::internal::Benchmark* b)
{
    for (int protocol : {0, 1})
        for (int job : {0, 1})
            b->Args({protocol, job});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

// The same with the program third (0 the service, 1 floor, 2 fetchmail).
void ProgramJobs(benchmark::internal::Benchmark* b)
{
    for (int protocol : {0, 1})
        for (int job : {0, 1})
            for (int program : {0, 1, 2})
                b->Args({protocol, job, program});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

} // namespace

int main(int argc, char** argv)
{
    BENCHMARK(BM_Cycle)->Apply(Jobs);
    // Slow (callgrind): only when asked for.
    if (const char* callgrind = std::getenv("KAVRIN_BENCH_CALLGRIND"); callgrind && *callgrind && *callgrind != '0')
        BENCHMARK(BM_Instructions)->Apply(ProgramJobs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
