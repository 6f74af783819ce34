// The virus pass with the libclamav engine against a plain libclamav loop:
// 2,000 queued mails of 21 KB, scanned by the pass (the driver starts the
// engine, checks the engine folder against its list, scans and unloads it
// again for every mail, and writes its reports), and the same files
// scanned by cl_scanfile with one engine compiled beforehand, with the
// same signature database, limits and scan options. Both run in the same
// process, alternately, five rounds each; the figures are the fastest
// round of each, in wall time and in CPU time of the process, and their
// ratios ("pass_vs_plain", "cpu_pass_vs_plain"; at most 1.5 is the goal).
// On a machine shared with other work the CPU ratio is the steadier one:
// both loops wait for the disk (libclamav's temporary files), and those
// waits vary with everything else that runs. Compiling the signatures is
// left out of both: the engine compiles them once per process.
#include "bench/BenchSupport.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "mail/av/AntivirusEngine.h"
#include "tests/mail/av/AvTestSupport.h"

#include <benchmark/benchmark.h>
#include <clamav.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 2000;
constexpr std::size_t kMessageBytes = 21 * 1024;
constexpr int kRounds = 5;

void QueueMessages(MailProcessor& app)
{
    const std::string line = "Sehr geehrte Damen und Herren, anbei die Unterlagen zu unserem Gespraech.\r\n";
    for (int i = 0; i < kMessages; ++i) {
        auto message = std::make_unique<cMessage>();
        message->AddText("From: Absender " + std::to_string(i) + " <absender" + std::to_string(i) + "@example.org>\r\n");
        message->AddText("To: anna@firma.test\r\nSubject: Nachricht " + std::to_string(i) + "\r\n");
        message->AddText("Message-ID: <scan" + std::to_string(i) + "@example.org>\r\n\r\n");
        for (std::size_t written = 200; written < kMessageBytes; written += line.size())
            message->AddText(line);
        message->FlushLines();
        app.State().m_queue.push_back(std::move(message));
    }
}

// One engine as the plug-in builds it: same database, limits, options and
// a temporary folder of its own.
class PlainEngine {
public:
    PlainEngine(const std::string& databases, const std::string& temporaryFolder)
    {
        cl_init(CL_INIT_DEFAULT);
        m_engine = cl_engine_new();
        cl_engine_set_num(m_engine, CL_ENGINE_MAX_FILESIZE, 100LL * 1024 * 1024);
        cl_engine_set_num(m_engine, CL_ENGINE_MAX_SCANSIZE, 400LL * 1024 * 1024);
        cl_engine_set_num(m_engine, CL_ENGINE_MAX_SCANTIME, 120000);
        cl_engine_set_str(m_engine, CL_ENGINE_TMPDIR, temporaryFolder.c_str());
        unsigned int signatures = 0;
        if (cl_load(databases.c_str(), m_engine, &signatures, CL_DB_STDOPT) != CL_SUCCESS ||
            cl_engine_compile(m_engine) != CL_SUCCESS)
            std::abort();
    }
    ~PlainEngine() { cl_engine_free(m_engine); }
    int Scan(const std::vector<std::string>& files) const
    {
        cl_scan_options options{};
        options.parse = ~0u;
        int infected = 0;
        for (const std::string& file : files) {
            const char* name = nullptr;
            infected += cl_scanfile(file.c_str(), &name, nullptr, m_engine, &options) == CL_VIRUS;
        }
        return infected;
    }

private:
    cl_engine* m_engine = nullptr;
};

void BM_VirusPassAgainstPlainLoop(benchmark::State& state)
{
    const kavrin::bench::Workspace workspace;
    const fs::path home = fs::current_path();
    kavrin::test::InstallClamavEngine(home);
    kavrin::test::RecordFileList(home);

    Kavrin_Configuration config;
    config.ProgramFolder = home.string() + "/";
    config.Enable_Antivirus = 2;
    MailProcessor app(config);
    QueueMessages(app);
    std::vector<std::string> files;
    for (const auto& message : app.State().m_queue)
        files.push_back(config.ProgramFolder + message->GetFileName());

    // Both compile their signatures before the clock runs.
    // Its temporary folder made as the plug-in makes its own.
    const char* tmp = std::getenv("TMPDIR");
    std::string temporary = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavrin-plain-XXXXXX";
    if (!::mkdtemp(temporary.data()))
        std::abort();
    const PlainEngine plain((home / "AV/db").string(), temporary);
    std::string version;
    if (!StartAntivirusEngine(nullptr, config.ProgramFolder, version))
        state.SkipWithError(AntivirusStartFailure().c_str());
    (void)UnloadAntivirusEngine();

    // Wall time and CPU time of each, the best round of five; the order
    // alternates, so neither always runs on the other's warm caches.
    struct Best {
        double wall = 1e9;
        double cpu = 1e9;
    } plainBest, passBest;
    const auto measure = [](Best& best, const auto& work) {
        const double cpu = kavrin::bench::CpuSeconds();
        const auto start = Clock::now();
        work();
        best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - start).count());
        best.cpu = std::min(best.cpu, kavrin::bench::CpuSeconds() - cpu);
    };
    const auto plainLoop = [&] { benchmark::DoNotOptimize(plain.Scan(files)); };
    const auto pass = [&] { app.RunVirusPass(); };
    int held = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                measure(plainBest, plainLoop);
                measure(passBest, pass);
            } else {
                measure(passBest, pass);
                measure(plainBest, plainLoop);
            }
        }
        state.SetIterationTime(passBest.wall);
    }
    for (const auto& message : app.State().m_queue)
        held += message->m_bInfected || message->m_bHeldBack;
    state.counters["messages"] = kMessages;
    state.counters["plain_s"] = plainBest.wall;
    state.counters["pass_s"] = passBest.wall;
    state.counters["pass_vs_plain"] = passBest.wall / plainBest.wall;
    state.counters["plain_cpu_s"] = plainBest.cpu;
    state.counters["pass_cpu_s"] = passBest.cpu;
    state.counters["cpu_pass_vs_plain"] = passBest.cpu / plainBest.cpu;
    state.counters["not_clean"] = held;
    app.FreeQueue();
    fs::remove_all(temporary);
}

} // namespace

BENCHMARK(BM_VirusPassAgainstPlainLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
