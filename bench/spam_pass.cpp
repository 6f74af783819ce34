// The spam pass over a queue of 2,000 messages, each with five public
// addresses in its Received lines, against one blacklist zone that a
// private dnsmasq answers. The benchmark starts itself again in a private
// network namespace (it needs root), where that dnsmasq is the resolver of
// resolv.conf.
//
// "listed" 0: dnsmasq answers NXDOMAIN for every address, so each one is
// looked up: 10,000 lookups and the zone's usability test. "listed" 1:
// each message's fifth address is listed, which adds the verdict line and
// the "[SPAM] " subject (mode 1), two rewrites of every file.
//
// Reports per run the pass's wall time and, beside it, dnsmasq's answer
// time: the same questions, in the same order, asked by a bare loop over
// one resolver state right after the pass ("dns_s"). "overhead_ms_per_msg"
// is the difference per message, what the pass costs on top of its lookups
// (the log lines, the word lists, the queue); the aim is at most 1 ms
// ("within_1ms"). In the listed run it is mostly the two rewrites of each
// file, each of which syncs the new file to disk before it replaces the
// old one.
#include "bench/BenchSupport.h"
#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/ConfigRecords.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "mail/spam/DnsBlacklists.h"
#include "net/resolve/DnsQuery.h"
#include "tests/support/Dnsmasq.h"
#include "tests/support/PrivateNetwork.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 2000;
constexpr int kAddressesPerMessage = 5;
constexpr const char* kZone = "bl.test";

// The j-th header address of message i: 198.18.0.1 onwards, all distinct.
std::string Address(int i, int j)
{
    const int k = i * kAddressesPerMessage + j;
    return "198.18." + std::to_string(k / 250) + "." + std::to_string(k % 250 + 1);
}

std::string Reversed(int i, int j)
{
    const int k = i * kAddressesPerMessage + j;
    return std::to_string(k % 250 + 1) + "." + std::to_string(k / 250) + ".18.198";
}

class CountingLog : public Dialog_with_Logfile_and_Trigger {
public:
    void WriteLogLine(const std::string& text) override { bytes += text.size(), ++lines; }
    void Trigger(kavrin::CycleKind) override {}
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

void QueueMessages(MailProcessor& app)
{
    for (int i = 0; i < kMessages; ++i) {
        auto message = std::make_unique<cMessage>();
        for (int j = 0; j < kAddressesPerMessage; ++j)
            message->AddText("Received: from relay" + std::to_string(j) + ".example.org (relay [" + Address(i, j) +
                             "]) by mx.provider.example with ESMTP id " + std::to_string(i) + "\r\n");
        message->AddText("From: Absender " + std::to_string(i) + " <absender" + std::to_string(i) +
                         "@example.org>\r\nTo: anna@firma.test\r\nMessage-ID: <spam" + std::to_string(i) +
                         "@example.org>\r\nSubject: Angebot " + std::to_string(i) + "\r\n\r\n");
        for (int line = 0; line < 20; ++line)
            message->AddText("Ein Text von siebzig Zeichen, wie er in einer gewoehnlichen Mail steht.\r\n");
        message->FlushLines();
        app.State().m_queue.push_back(std::move(message));
    }
}

// The pass's questions, asked by a bare loop: dnsmasq's answer time.
double AnswerSeconds()
{
    kavrin::DnsResolver resolver(kavrin::DnsResolver::Wait{kavrin::spam::kLookupWait, kavrin::spam::kLookupAttempts});
    std::vector<kavrin::DnsRecord> records;
    const auto start = Clock::now();
    (void)resolver.Query(std::string(kavrin::spam::kUsabilityProbe) + kZone, kavrin::kDnsTypeA, records);
    for (int i = 0; i < kMessages; ++i)
        for (int j = 0; j < kAddressesPerMessage; ++j)
            (void)resolver.Query(Reversed(i, j) + "." + kZone, kavrin::kDnsTypeA, records);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SpamPass(benchmark::State& state)
{
    const bool listed = state.range(0) != 0;
    kavrin::test::Dnsmasq dns;
    dns.Local(kZone);
    if (listed)
        for (int i = 0; i < kMessages; ++i)
            dns.A(Reversed(i, kAddressesPerMessage - 1) + "." + kZone, "127.0.0.2");
    dns.Start();
    const kavrin::bench::Workspace workspace([](int) {}, [](int) {});

    for (auto _ : state) {
        Kavrin_Configuration config;
        config.Enable_Antispam = true;
        config.Antispam_Mode = 1;
        config.Enable_Eventlog = false;
        config.Spamservers.clear();
        auto zone = std::make_shared<Spamserver_Properties>();
        zone->Name = kZone;
        config.Spamservers.push_back(zone);
        MailProcessor app(config);
        CountingLog log;
        app.SetLog(&log);
        QueueMessages(app);

        const double cpuBefore = kavrin::bench::CpuSeconds();
        const auto start = Clock::now();
        app.RunSpamPass();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = kavrin::bench::CpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        const double dnsSeconds = AnswerSeconds();

        std::size_t spam = 0;
        for (const auto& message : app.State().m_queue)
            spam += message->m_bSpam ? 1 : 0;
        if (app.State().m_queue.size() != static_cast<std::size_t>(kMessages) ||
            spam != (listed ? static_cast<std::size_t>(kMessages) : 0)) {
            state.SkipWithError("the pass did not classify every message as expected");
            break;
        }
        const double overheadMs = (wall - dnsSeconds) * 1000.0 / kMessages;
        state.counters["wall_s"] = wall;
        state.counters["cpu_s"] = cpu;
        state.counters["dns_s"] = dnsSeconds;
        state.counters["lookups"] = 1 + kMessages * kAddressesPerMessage;
        state.counters["dns_us_per_lookup"] = dnsSeconds * 1e6 / (1 + kMessages * kAddressesPerMessage);
        state.counters["overhead_ms_per_msg"] = overheadMs;
        if (!listed)
            state.counters["within_1ms"] = overheadMs <= 1.0 ? 1 : 0;
        state.counters["log_lines"] = static_cast<double>(log.lines);
        app.SetLog(nullptr);
        app.FreeQueue();
    }
}

BENCHMARK(BM_SpamPass)->ArgName("listed")->Arg(0)->Arg(1)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!kavrin::test::InPrivateNetwork()) {
        const std::string why = kavrin::test::RerunProgramInPrivateNetwork(argv);
        std::fprintf(stderr, "spam_pass: %s\n", why.c_str());
        return 1;
    }
    kavrin::test::PreparePrivateNetwork();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
