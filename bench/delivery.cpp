// Delivering the queue to Exchange: 2,000 queued messages (of 2 KB and of
// 20 KB) through one SMTP connection to the scripted server on loopback,
// which answers every command at once.
//
// Reports per run: wall time of the delivery step, CPU time of this
// process, throughput and time per message. The message code's fixed
// pauses (200 ms before the end of each message's data) are counted, not
// slept: "pause_s" says how long a real run waits on top of the wall time.
// Every other wait returns as soon as the server's reply is there, so the
// wall time per message stays at the cost of a few loopback round trips
// and the file reads.
#include "bench/BenchSupport.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "tests/support/ScriptedSmtpServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

int g_fixedPauses = 0;
long g_fixedPauseMs = 0;
int g_retryWaits = 0;

void QueueMessages(MailProcessor& app, std::size_t count, std::size_t size)
{
    const std::string line(70, 'x');
    for (std::size_t i = 0; i < count; ++i) {
        auto message = std::make_unique<cMessage>();
        message->AddText("From: Absender " + std::to_string(i) + " <absender" + std::to_string(i) + "@example.org>\r\n");
        message->AddText("To: anna@firma.test, bob@firma.test\r\n");
        message->AddText("Message-ID: <bench" + std::to_string(i) + "@example.org>\r\n");
        message->AddText("Subject: Nachricht " + std::to_string(i) + "\r\n\r\n");
        for (std::size_t written = 0; written < size; written += line.size() + 2)
            message->AddText(line + "\r\n");
        message->FlushLines();
        app.State().m_queue.push_back(std::move(message));
    }
}

void BM_DeliverQueue(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const kavrin::bench::Workspace workspace([](int ms) { ++g_fixedPauses, g_fixedPauseMs += ms; },
                                             [](int) { ++g_retryWaits; });
    kavrin::test::ScriptedSmtpServer server;
    for (auto _ : state) {
        Kavrin_Configuration config;
        MailProcessor app(config);
        config.Server = "127.0.0.1";
        config.Port = static_cast<int>(server.Port());
        config.Postmaster = "postmaster@firma.test";
        config.Domains = {"firma.test"};
        config.Internal_source_IP = "Default";
        config.Timeout = 60;
        config.Enable_Eventlog = false;
        QueueMessages(app, count, size);
        std::uintmax_t bytes = 0;
        for (const auto& message : app.State().m_queue)
            bytes += std::filesystem::file_size(message->GetFileName());

        const std::size_t deliveredBefore = server.Delivered().size();
        g_fixedPauses = 0;
        g_fixedPauseMs = 0;
        g_retryWaits = 0;
        const double cpuBefore = kavrin::bench::CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        app.SendToExchange();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = kavrin::bench::CpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);

        if (!app.State().m_queue.empty() || server.Delivered().size() - deliveredBefore != count) {
            state.SkipWithError("not every message was delivered");
            break;
        }
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = cpu;
        state.counters["MB_per_s"] = static_cast<double>(bytes) / (1 << 20) / wall;
        state.counters["ms_per_msg"] = wall * 1000.0 / static_cast<double>(count);
        state.counters["pauses"] = g_fixedPauses;
        state.counters["pause_s"] = static_cast<double>(g_fixedPauseMs) / 1000.0;
        state.counters["retry_waits"] = g_retryWaits;
        state.counters["connections"] = server.Connections();
    }
}

// range: messages, bytes per message
BENCHMARK(BM_DeliverQueue)
    ->ArgNames({"messages", "bytes"})
    ->Args({2000, 2 << 10})
    ->Args({2000, 20 << 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
