// Loading and saving the queue file Messages.tmp with 1,000 to 100,000
// records (each with its small message file), to show that both grow
// linearly: the per-record time must stay flat as the queue grows.
#include "bench/BenchSupport.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/AtomicFile.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A workspace whose Messages.tmp holds `records` records, each with its
// small message file.
struct QueueFolder {
    // The workspace member is constructed before this body runs, so the relative names used here
    // are opened with the workspace already in place.
    explicit QueueFolder(int records)
    {
        const std::string text = "Subject: queued\r\nFrom: a@example.org\r\n\r\nbody\r\n";
        kavrin::AtomicFile file("Messages.tmp");
        kavrin::ArchiveWriter w(file);
        w.WriteInt(4);
        // This count goes ahead of the records and has to equal the number of loop passes below;
        // BM_LoadQueue later compares the size of the loaded queue with the same number.
        w.WriteInt(records);
        for (int i = 0; i < records; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "q%08d.msg", i);
            // Record 42 gets q00000042.msg. The zero padding keeps the names equally long and
            // distinct over the sizes run here.
            const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // A short write counts as a failure just like a failed open, since a truncated message
            // file would change what the benchmark measures.
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                std::abort();
            ::close(fd);
            w.WriteInt(4);
            w.WriteInt(0);
            w.WriteString("");
            w.WriteInt(1);
            w.WriteString("");
            w.WriteString("<" + std::to_string(i) + "@example.org> ");
            w.WriteString("someone@example.net  ");
            w.WriteString("a@example.org");
            w.WriteString("queued ");
            w.WriteString("");
            w.WriteInt(0);
            // Ties the record to the message file written at the top of this pass, so file and
            // record must use the same name.
            w.WriteString(name);
            w.WriteString("");
            w.WriteInt(1);
            w.WriteString("someone@example.net");
            w.WriteInt(0);
            w.WriteString("");
            w.WriteInt(0);
            w.WriteString("");
        }
        // Flush comes before Commit so that nothing the writer still holds is left out of the
        // committed file.
        w.Flush();
        file.Commit();
    }
    const kavrin::bench::Workspace workspace;
};

void BM_LoadQueue(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    QueueFolder folder(records);
    const Kavrin_Configuration config;
    MailProcessor p(config);
    for (auto _ : state) {
        p.LoadQueue();
        if (static_cast<int>(p.State().m_queue.size()) != records)
            state.SkipWithError("not every record was loaded");
        // Releasing the records is kept off the clock, so the time covers LoadQueue and the size
        // comparison.
        state.PauseTiming();
        p.FreeQueue();
        state.ResumeTiming();
    }
    state.counters["records"] = records;
    // kIsRate divides by the elapsed seconds and kInvert turns the result over, giving seconds per
    // record: 10,000 records loaded 5 times in 0.5 s make 100,000 per second, shown as 10
    // microseconds.
    state.counters["time_per_record"] = benchmark::Counter(
        static_cast<double>(records) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_SaveQueue(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    QueueFolder folder(records);
    const Kavrin_Configuration config;
    MailProcessor p(config);
    // Loaded once, outside the timed loop, so each iteration saves the same records again.
    p.LoadQueue();
    for (auto _ : state)
        p.SaveQueue();
    state.counters["records"] = records;
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size("Messages.tmp")) / (1 << 20);
    state.counters["time_per_record"] = benchmark::Counter(
        static_cast<double>(records) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    p.FreeQueue();
}

} // namespace

BENCHMARK(BM_LoadQueue)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveQueue)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
