// What watching administrators cost the service: the time to write 100,000
// log lines with nobody watching, and with 50 log-pipe readers and 50 TCP
// administrators attached, in one run. The service's side is the real one
// (log writer, log pipe with its thread, the TCP listener and sessions on
// this thread's pump, pumped every 100 lines as a running cycle's waits
// do); the readers are a process of their own that reads every connection
// as fast as it can and counts the lines, so the run also proves every
// reader got every line. Reported: the writing time (lines written and handed out),
// the service thread's CPU time for it, and the time until the last reader
// had the last line; the ratio of the writing times is to stay at 1.5 or
// below (the exit code is 2 when it does not).
#include "bench/BenchSupport.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/class_with_saveload_config.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/datefile/DateText.h"
#include "service/admin/AdminChannel.h"
#include "service/log/LogPipeServer.h"
#include "service/log/LogWriter.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 100000;
constexpr int kLinesPerPump = 100;

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The service as the channel sees it: its log is the real writer.
class Service : public Dialog_with_Logfile_and_Trigger, public kavrin::CycleTrigger, public class_with_saveload_config {
public:
    explicit Service(const std::string& folder) : writer(config, folder)
    {
        config.Current_Logfile_Date = FormatDateStamp();
    }
    void WriteLogLine(const std::string& text) override { writer.WriteLogLine(text); }
    void Trigger(kavrin::CycleKind) override {}
    void RequestCycle(kavrin::CycleKind) override {}
    void SaveConfig() override {}
    bool LoadConfig() override { return true; }

    Kavrin_Configuration config;
    kavrin::LogWriter writer;
};

// The readers are programs of their own, as administrators' are: a child
// process in a session of its own (so the scheduler weighs it apart from
// the service, as it would another program) reads every connection as fast
// as it can with a few threads and counts the lines of each in memory
// shared with the benchmark. The benchmark makes each connection and hands
// it over, then closes its own end.
class Readers {
public:
    static constexpr int kThreads = 4;
    static constexpr std::size_t kMaxConnections = 256;

    Readers()
    {
        void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            std::abort();
        m_counts = new (shared) Counts();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            std::abort();
        m_child = ::fork();
        if (m_child < 0)
            std::abort();
        if (m_child == 0) {
            ::close(pair[0]);
            (void)::setsid();
            RunChild(pair[1], *m_counts);
            ::_exit(0);
        }
        ::close(pair[1]);
        m_control = pair[0];
    }
    ~Readers()
    {
        ::close(m_control);
        int status = 0;
        (void)::waitpid(m_child, &status, 0);
        ::munmap(m_counts, sizeof(Counts));
    }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    void AddPipeReader(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            std::abort();
        HandOver(fd);
    }
    void AddTcpReader(unsigned port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        HandOver(fd);
    }
    // Lines every reader has counted at least.
    [[nodiscard]] long Least() const
    {
        long least = -1;
        for (std::size_t i = 0; i < m_handedOver; ++i) {
            const long count = m_counts->lines[i].load();
            least = least < 0 ? count : std::min(least, count);
        }
        return least;
    }

private:
    struct Counts {
        std::atomic<long> lines[kMaxConnections];
    };

    // A connection handed to the child: its slot number, the descriptor
    // beside it.
    struct SlotMessage {
        SlotMessage()
        {
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        SlotMessage(const SlotMessage&) = delete;
        SlotMessage& operator=(const SlotMessage&) = delete;

        std::uint32_t slot = 0;
        iovec data{&slot, sizeof slot};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
    };

    // Sends the connection to the child with its slot number.
    void HandOver(int fd)
    {
        if (m_handedOver == kMaxConnections)
            std::abort();
        SlotMessage m;
        m.slot = static_cast<std::uint32_t>(m_handedOver++);
        cmsghdr* header = CMSG_FIRSTHDR(&m.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
        if (::sendmsg(m_control, &m.message, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof m.slot))
            std::abort();
        ::close(fd);
    }

    // The child: takes connections until the benchmark closes the control
    // socket, spreading them over its threads, and reads them all.
    static void RunChild(int controlSocket, Counts& counts)
    {
        std::atomic<bool> stop{false};
        int epolls[kThreads];
        std::vector<std::thread> threads;
        for (int& epoll : epolls)
            epoll = ::epoll_create1(EPOLL_CLOEXEC);
        for (const int epoll : epolls)
            threads.emplace_back([&, epoll] { Read(epoll, counts, stop); });
        for (std::size_t n = 0;; ++n) {
            SlotMessage m;
            if (::recvmsg(controlSocket, &m.message, MSG_CMSG_CLOEXEC) <= 0)
                break;
            const cmsghdr* header = CMSG_FIRSTHDR(&m.message);
            if (!header || header->cmsg_type != SCM_RIGHTS)
                break;
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = (static_cast<std::uint64_t>(fd) << 32) | m.slot;
            ::epoll_ctl(epolls[n % kThreads], EPOLL_CTL_ADD, fd, &e);
        }
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }
    static void Read(int epoll, Counts& counts, const std::atomic<bool>& stop)
    {
        std::vector<char> buffer(1 << 18);
        epoll_event events[64];
        while (!stop) {
            const int n = ::epoll_wait(epoll, events, 64, 20);
            for (int i = 0; i < n; ++i) {
                const int fd = static_cast<int>(events[i].data.u64 >> 32);
                const auto slot = static_cast<std::uint32_t>(events[i].data.u64);
                const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                long count = 0;
                for (const char* p = buffer.data(); got > 0 && (p = static_cast<const char*>(
                                                                    std::memchr(p, '\n', buffer.data() + got - p)));
                     ++p)
                    ++count;
                counts.lines[slot] += count;
            }
        }
    }

    Counts* m_counts = nullptr;
    int m_control = -1;
    pid_t m_child = -1;
    std::size_t m_handedOver = 0;
};

struct Figures {
    double writingSeconds = 0;
    double writingCpuSeconds = 0; // of the service's thread
    double deliveredSeconds = 0;
};
Figures g_none;    // best run with nobody watching
Figures g_watched; // best run with 50 readers of each kind

// One run of kLines lines; false when a reader was dropped.
bool WriteLines(int readersOfEachKind, Figures& figures)
{
    kavrin::bench::Workspace workspace;
    Readers readers; // before the service, so that it inherits none of its descriptors
    const std::string folder = std::filesystem::current_path().string() + "/";
    Service service(folder);
    kavrin::LogPipeServer pipe(service.writer, folder, nullptr);
    kavrin::AdminChannel channel(service.writer, service, service, service);
    channel.Open("127.0.0.1", {0, 0});
    kavrin::MessagePump& pump = kavrin::ThisThreadPump();

    // Every reader connected before the clock starts; one at a time, so
    // the listen queue of 5 never overflows.
    for (std::size_t i = 0; i < static_cast<std::size_t>(readersOfEachKind); ++i) {
        readers.AddPipeReader(pipe.Path());
        readers.AddTcpReader(channel.ViewerPort());
        while (pipe.ReaderCount() != i + 1 || channel.Listener()->m_sessions.size() != i + 1)
            (void)pump.SleepAndPump(10);
    }
    service.WriteLogLine("start");
    while (readersOfEachKind > 0 && readers.Least() < 1)
        (void)pump.SleepAndPump(10);

    const std::string text = "Nachricht 20240304000123.msg an kollege@firma.test zugestellt, 4711 Bytes, Nr. ";
    const auto started = Clock::now();
    const double cpuStarted = ThreadCpuSeconds();
    for (int i = 1; i <= kLines; ++i) {
        service.WriteLogLine(text + std::to_string(i));
        if (i % kLinesPerPump == 0)
            (void)pump.PumpMessages();
    }
    (void)pump.PumpMessages();
    figures.writingSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.writingCpuSeconds = ThreadCpuSeconds() - cpuStarted;
    // Each reader counts "start" and the 100,000 lines (a TCP one also the
    // greeting's two lines, a pipe one also the backlog's).
    const auto attached = [&] {
        return pipe.ReaderCount() == static_cast<std::size_t>(readersOfEachKind) &&
               channel.Listener()->m_sessions.size() == static_cast<std::size_t>(readersOfEachKind);
    };
    while (readersOfEachKind > 0 && readers.Least() < kLines + 1 && attached())
        (void)pump.SleepAndPump(5);
    figures.deliveredSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    const bool everyoneStayed = attached();
    channel.Close();
    return everyoneStayed;
}

void KeepBest(Figures& best, const Figures& run)
{
    if (best.writingSeconds == 0 || run.writingSeconds < best.writingSeconds)
        best = run;
}

// Each iteration writes with nobody watching and then with everybody, so
// that both see the same machine (other work on it comes and goes).
void BM_WriteLogLines(benchmark::State& state)
{
    for (auto _ : state) {
        Figures none;
        Figures watched;
        if (!WriteLines(0, none) || !WriteLines(50, watched)) {
            state.SkipWithError("a reader fell behind and was dropped");
            break;
        }
        KeepBest(g_none, none);
        KeepBest(g_watched, watched);
        state.SetIterationTime(watched.writingSeconds);
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kLines) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteLogLines)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures& none = g_none;
    const Figures& watched = g_watched;
    if (none.writingSeconds <= 0 || watched.writingSeconds <= 0)
        return 1;
    const double ratio = watched.writingSeconds / none.writingSeconds;
    std::printf("\n100000 log lines, best of 5 (service thread's CPU time in brackets):\n"
                "  nobody watching:                              %.3f s (%.3f s)\n"
                "  50 log-pipe readers + 50 TCP administrators:  %.3f s (%.3f s); every reader had every line "
                "after %.3f s\n"
                "  ratio of the writing times: %.2f (limit 1.5)\n",
                none.writingSeconds, none.writingCpuSeconds, watched.writingSeconds, watched.writingCpuSeconds,
                watched.deliveredSeconds, ratio);
    return ratio <= 1.5 ? 0 : 2;
}
