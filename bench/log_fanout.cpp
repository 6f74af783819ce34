// What watching administrators cost the service: the time to write 100,000
// log lines with nobody watching, and with 50 log-pipe readers and 50 TCP
// administrators attached, in one run. The service's side is the real one
// (log writer, log pipe with its thread, the TCP listener and sessions on
// this thread's pump, pumped every 100 lines as a running cycle's waits
// do); the readers are one thread that reads every connection as fast as
// it can and counts the lines, so the run also proves every reader got
// every line. Reported: the writing time (lines written and handed out),
// the service thread's CPU time for it, and the time until the last reader
// had the last line; the ratio of the writing times is to stay at 1.5 or
// below (the exit code is 2 when it does not).
#include "bench/BenchSupport.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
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
#include <deque>
#include <ctime>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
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
class Service : public Dialog_with_Logfile_and_Trigger {
public:
    explicit Service(const std::string& folder) : writer(config, folder)
    {
        config.Current_Logfile_Date = FormatDateStamp();
    }
    void WriteLogLine(const std::string& text) override { writer.WriteLogLine(text); }
    void Trigger(int) override {}

    Kavrin_Configuration config;
    kavrin::LogWriter writer;
};

// Every reader connection, read by a few threads as fast as they can;
// counts the lines that came on each.
class Readers {
public:
    static constexpr int kThreads = 4;

    Readers()
    {
        for (int i = 0; i < kThreads; ++i)
            groups_.push_back(std::make_unique<Group>());
    }
    ~Readers()
    {
        Stop();
        for (const auto& group : groups_) {
            for (const int fd : group->fds)
                ::close(fd);
            ::close(group->epoll);
        }
    }

    void AddPipeReader(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            std::abort();
        Watch(fd);
    }
    void AddTcpReader(unsigned port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<std::uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        Watch(fd);
    }
    void Start()
    {
        for (const auto& group : groups_)
            group->thread = std::thread([this, g = group.get()] { Run(*g); });
    }
    void Stop()
    {
        stop_ = true;
        for (const auto& group : groups_)
            if (group->thread.joinable())
                group->thread.join();
    }
    // Lines every reader has counted at least.
    [[nodiscard]] long Least() const
    {
        long least = -1;
        for (const auto& group : groups_)
            for (const auto& count : group->lines)
                least = least < 0 ? count.load() : std::min(least, count.load());
        return least;
    }

private:
    struct Group {
        int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<int> fds;
        std::deque<std::atomic<long>> lines;
        std::thread thread;
    };

    void Watch(int fd)
    {
        Group& group = *groups_[next_++ % groups_.size()];
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = static_cast<std::uint32_t>(group.fds.size());
        group.fds.push_back(fd);
        group.lines.emplace_back(0);
        ::epoll_ctl(group.epoll, EPOLL_CTL_ADD, fd, &e);
    }
    void Run(Group& group)
    {
        std::vector<char> buffer(1 << 18);
        epoll_event events[64];
        while (!stop_) {
            const int n = ::epoll_wait(group.epoll, events, 64, 20);
            for (int i = 0; i < n; ++i) {
                const std::uint32_t slot = events[i].data.u32;
                const ssize_t got = ::recv(group.fds[slot], buffer.data(), buffer.size(), MSG_DONTWAIT);
                long count = 0;
                for (const char* p = buffer.data(); got > 0 && (p = static_cast<const char*>(
                                                                    std::memchr(p, '\n', buffer.data() + got - p)));
                     ++p)
                    ++count;
                group.lines[slot] += count;
            }
        }
    }

    std::vector<std::unique_ptr<Group>> groups_;
    std::size_t next_ = 0;
    std::atomic<bool> stop_{false};
};

struct Figures {
    double writingSeconds = 0;
    double writingCpuSeconds = 0; // of the service's thread
    double deliveredSeconds = 0;
};
std::map<int, Figures> g_best; // by readers of each kind

void BM_WriteLogLines(benchmark::State& state)
{
    const int readersOfEachKind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kavrin::bench::Workspace workspace;
        const std::string folder = std::filesystem::current_path().string() + "/";
        Service service(folder);
        kavrin::LogPipeServer pipe(service.writer, folder, nullptr);
        kavrin::AdminChannel channel(service.writer, service);
        channel.Open("127.0.0.1", {0, 0});
        kavrin::MessagePump& pump = kavrin::ThisThreadPump();

        // Every reader connected before the clock starts; one at a time, so
        // the listen queue of 5 never overflows.
        Readers readers;
        for (std::size_t i = 0; i < static_cast<std::size_t>(readersOfEachKind); ++i) {
            readers.AddPipeReader(pipe.Path());
            readers.AddTcpReader(channel.ViewerPort());
            while (pipe.ReaderCount() != i + 1 || channel.Listener()->m_sessions.size() != i + 1)
                (void)pump.SleepAndPump(10);
        }
        readers.Start();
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
        const double writing = std::chrono::duration<double>(Clock::now() - started).count();
        const double writingCpu = ThreadCpuSeconds() - cpuStarted;
        // The TCP sessions' last lines go out as the pump runs on; each
        // reader counts "start" and the 100,000 lines (a TCP one also the
        // greeting's two lines, a pipe one also the backlog's).
        const auto attached = [&] {
            return pipe.ReaderCount() == static_cast<std::size_t>(readersOfEachKind) &&
                   channel.Listener()->m_sessions.size() == static_cast<std::size_t>(readersOfEachKind);
        };
        while (readersOfEachKind > 0 && readers.Least() < kLines + 1 && attached())
            (void)pump.SleepAndPump(5);
        const double delivered = std::chrono::duration<double>(Clock::now() - started).count();
        readers.Stop();
        if (!attached()) {
            state.SkipWithError("a reader fell behind and was dropped");
            break;
        }

        state.SetIterationTime(writing);
        Figures& best = g_best[readersOfEachKind];
        if (best.writingSeconds == 0 || writing < best.writingSeconds)
            best = {writing, writingCpu, delivered};
        channel.Close();
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kLines) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteLogLines)->Arg(0)->Arg(50)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Figures none = g_best[0];
    const Figures watched = g_best[50];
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
