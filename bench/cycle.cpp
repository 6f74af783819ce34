// The whole mail cycle of the service, end to end: KavrinSrv (the built
// program, run as a child process) fetches mail from a private dovecot over
// POP3 or IMAP and delivers it to an SMTP sink on loopback, in one cycle
// started by SIGUSR1. Beside it, in the same run, fetchmail does the same
// job (the same mail in a mailbox of its own, to the same sink). Two jobs:
// 2,000 messages of 20 KB ("small") and 5 of 20 MB ("large").
//
// The service runs with KAVRIN_BENCH_COUNT_PAUSES=1: the fixed pauses of its
// design (100 ms after each batch written to a message file, 200 ms before
// each end of data) are counted instead of slept, so its wall time is its
// own work; "pause_s" says how long they would have taken. See README.md.
//
// Reports for each: wall time, CPU time and peak resident memory of the
// child process (from wait4), the messages and bytes that reached the sink,
// and per message / per MB figures. With $KAVRIN_BENCH_STRACE set to a file
// name the service runs under "strace -c -f -o FILE" (its CPU figures are
// then not meaningful).
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "platform/registry/Registry.h"
#include "tests/support/Dovecot.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// An SMTP server that accepts everything and keeps nothing but counts: the
// messages whose data ended, and their bytes.
class SinkSmtpServer {
public:
    SinkSmtpServer()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~SinkSmtpServer()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        for (auto& t : sessions_)
            t.join();
    }
    unsigned Port() const { return port_; }
    long Messages() const { return messages_; }
    long long Bytes() const { return bytes_; }
    void Reset() { messages_ = 0, bytes_ = 0; }

private:
    void Accept()
    {
        while (!stop_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            sessions_.emplace_back([this, fd] { Serve(fd); });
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
                    ++messages_;
                    bytes_ += dataBytes;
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

    int listen_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> messages_{0};
    std::atomic<long long> bytes_{0};
    std::thread acceptor_;
    std::vector<std::thread> sessions_;
};

void FillMailbox(kavrin::test::Dovecot& dovecot, const std::string& user, bool large)
{
    static constexpr std::string_view kLine =
        "The quick brown fox jumps over the lazy dog, again and again and again.\n";
    auto add = [&](std::size_t n, std::size_t size) {
        std::string text = "From: sender@example.org\nTo: kollege@firma.test\nSubject: Message " +
                           std::to_string(n) + "\nMessage-ID: <" + std::to_string(n) + "." + user +
                           "@bench.test>\n\n";
        text.reserve(size + kLine.size());
        while (text.size() < size)
            text += kLine;
        dovecot.AddMessage(user, text);
    };
    std::size_t n = 0;
    if (!large)
        for (std::size_t i = 0; i < kSmallCount; ++i)
            add(++n, kSmallSize);
    else
        for (std::size_t i = 0; i < kLargeCount; ++i)
            add(++n, kLargeSize);
}

struct Setup {
    Setup()
    {
        dovecot.AddUser("kavrin", "secret");
        dovecot.AddUser("fetchmail", "secret");
    }
    kavrin::test::Dovecot dovecot;
    SinkSmtpServer sink;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

double CpuSeconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Report(benchmark::State& state, const SinkSmtpServer& sink, double wall, const rusage& usage)
{
    state.SetIterationTime(wall);
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = CpuSeconds(usage);
    state.counters["user_s"] = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    state.counters["sys_s"] = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["messages"] = static_cast<double>(sink.Messages());
    const double mb = static_cast<double>(sink.Bytes()) / (1024.0 * 1024.0);
    state.counters["MB"] = mb;
    const double messages = static_cast<double>(sink.Messages());
    if (messages > 0) {
        state.counters["cpu_ms_per_msg"] = CpuSeconds(usage) * 1000.0 / messages;
        state.counters["wall_ms_per_msg"] = wall * 1000.0 / messages;
    }
    if (mb > 0)
        state.counters["cpu_ms_per_MB"] = CpuSeconds(usage) * 1000.0 / mb;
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

// The process of the service itself: under strace the child we started is
// strace, and signals for the service must go to strace's own child.
pid_t TracedChild(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    return in >> child ? child : pid;
}

const char* Protocol(const benchmark::State& state)
{
    return state.range(0) ? "imap" : "pop3";
}

void BM_KavrinCycle(benchmark::State& state)
{
    Setup& setup = TheSetup();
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
    mailbox->IMAP_not_POP = state.range(0) != 0;
    mailbox->Port = state.range(0) ? setup.dovecot.ImapPort() : setup.dovecot.Pop3Port();
    mailbox->Username = "kavrin";
    mailbox->Password = "secret";
    mailbox->Displayname = "kavrin";
    mailbox->Leave_Mail_on_Host = 0;
    config.Mailboxes = {mailbox};
    kavrin::SetRegistryPath((folder.path() / "registry.db").string());
    config.SaveToRegistry();
    kavrin::SetRegistryPath({});

    for (auto _ : state) {
        state.PauseTiming();
        FillMailbox(setup.dovecot, "kavrin", state.range(1) != 0);
        state.ResumeTiming();
        setup.sink.Reset();
        kavrin::test::ServiceProcess::Options options;
        options.home = home;
        options.registry = folder.path() / "registry.db";
        options.environment = {"KAVRIN_BENCH_COUNT_PAUSES=1"};
        const char* trace = std::getenv("KAVRIN_BENCH_STRACE");
        const bool traced = trace && *trace;
        if (traced)
            options.launcher = {"/usr/bin/strace", "-c", "-f", "-o", trace};
        kavrin::test::ServiceProcess service(options);
        if (!service.WaitForLog("Starte Kavrin", 30000)) {
            state.SkipWithError("the service did not start");
            return;
        }
        const pid_t servicePid = traced ? TracedChild(service.Pid()) : service.Pid();
        const auto start = Clock::now();
        ::kill(servicePid, SIGUSR1);
        if (!service.WaitForLog(FormatResourceMessage(TextId::MailCycleFinished), 3600 * 1000)) {
            state.SkipWithError("the cycle did not end");
            return;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // The peak of the service's own memory: wait4's figure also holds
        // what this process had when it forked the service.
        const double peakMb = PeakResidentMb(servicePid);
        ::kill(servicePid, SIGTERM);
        (void)service.WaitForExit(60000);
        Report(state, setup.sink, wall, service.Usage());
        // The pauses the service counted instead of sleeping them.
        const std::string output = service.Output();
        const std::string said = "fixed pauses counted: ";
        double pauses = 0;
        if (const auto at = output.rfind(said); at != std::string::npos)
            pauses = std::strtod(output.c_str() + at + said.size(), nullptr) / 1000.0;
        state.counters["pause_s"] = pauses;
        if (peakMb > 0)
            state.counters["peak_rss_MB"] = peakMb;
    }
    state.SetLabel(std::string(Protocol(state)) + (state.range(1) ? " 20 MB" : " 20 KB"));
}

bool EnsureFetchmail()
{
    if (::access("/usr/bin/fetchmail", X_OK) == 0)
        return true;
    std::fprintf(stderr, "installing fetchmail for the comparison...\n");
    return std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fetchmail >/dev/null") == 0 &&
           ::access("/usr/bin/fetchmail", X_OK) == 0;
}

void BM_Fetchmail(benchmark::State& state)
{
    if (!EnsureFetchmail()) {
        state.SkipWithError("fetchmail is not installed and could not be installed");
        return;
    }
    Setup& setup = TheSetup();
    kavrin::test::TempFolder folder;
    const fs::path rc = folder.path() / "fetchmailrc";
    {
        std::ofstream out(rc);
        out << "set no syslog\n"
            << "poll 127.0.0.1 service " << (state.range(0) ? setup.dovecot.ImapPort() : setup.dovecot.Pop3Port())
            << " proto " << Protocol(state) << "\n"
            << "  user \"fetchmail\" there with password \"secret\" is \"kollege@firma.test\" here\n"
            << "  options fetchall nokeep sslproto '' smtphost 127.0.0.1/" << setup.sink.Port() << "\n";
    }
    fs::permissions(rc, fs::perms::owner_read | fs::perms::owner_write);

    for (auto _ : state) {
        state.PauseTiming();
        FillMailbox(setup.dovecot, "fetchmail", state.range(1) != 0);
        state.ResumeTiming();
        setup.sink.Reset();
        const auto start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", folder.path().c_str(), 1);
            const std::string log = (folder.path() / "fetchmail.out").string();
            std::freopen(log.c_str(), "w", stdout);
            std::freopen(log.c_str(), "a", stderr);
            ::execl("/usr/bin/fetchmail", "fetchmail", "-f", rc.c_str(), "-N", "--nosyslog", "-s",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
            std::ifstream in(folder.path() / "fetchmail.out");
            std::fprintf(stderr, "fetchmail said:\n%s\n",
                         std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            state.SkipWithError("fetchmail failed");
            return;
        }
        Report(state, setup.sink, wall, usage);
    }
    state.SetLabel(std::string(Protocol(state)) + (state.range(1) ? " 20 MB" : " 20 KB"));
}

// Arguments: protocol (0 POP3, 1 IMAP), job (0 small, 1 large); each
// protocol and job runs the service and then fetchmail.
void Jobs(benchmark::internal::Benchmark* b)
{
    for (int protocol : {0, 1})
        for (int job : {0, 1})
            b->Args({protocol, job});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_KavrinCycle)->Apply(Jobs);
BENCHMARK(BM_Fetchmail)->Apply(Jobs);

} // namespace

BENCHMARK_MAIN();
