// A large mail through the message code: received line by line with
// AddText (parsed, batched, written to its file), then sent out with
// SendBody to a socket that takes everything. Reports throughput and the
// growth of the peak resident memory, which must stay near the line batch
// (1 MB) whatever the size of the mail.
//
// The designed pauses (100 ms after each 1 MB batch, 200 ms before the end
// of the data) are counted, not slept, so the figures show the code; the
// "pause_s" counter says how long a real run waits on top.
#include "bench/BenchSupport.h"
#include "mail/message/cMessage.h"
#include "net/ccAbstractSocket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using kavrin::bench::CurrentRssKb;
using kavrin::bench::PeakRssKb;
using kavrin::bench::ResetPeakRss;

constexpr std::size_t kMessageBytes = 50u << 20;
int g_pauseMs = 0;

// The designed pauses, counted instead of slept.
void CountPause(int ms)
{
    g_pauseMs += ms;
}

class DiscardingSocket : public ccAbstractSocket {
public:
    bool Create() override { return true; }
    bool Create(unsigned, int, long, const char*) override { return true; }
    bool OpenConnection(const std::string&, unsigned) override { return true; }
    std::string ReceiveResponse() override { return {}; }
    std::string ReceiveLine() override { return {}; }
    bool DiscardPending() override { return false; }
    void Close() override {}
    int TransmitLine(const std::string& line) override
    {
        bytes += line.size();
        return static_cast<int>(line.size());
    }
    std::size_t bytes = 0;
};

// A multipart mail: a header, a short text part and a base64 attachment of
// 76-character lines, about kMessageBytes in all.
std::vector<std::string> BodyLines()
{
    std::vector<std::string> lines;
    std::mt19937 rng(7);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 4096; ++i) {
        std::string line(76, 'A');
        for (char& c : line)
            c = alphabet[rng() % 64];
        lines.push_back(line + "\r\n");
    }
    return lines;
}

std::size_t Receive(cMessage& m, const std::vector<std::string>& pool)
{
    const char* head[] = {
        "Received: from mx.example.org ([192.0.2.10]) by pop.example.net\r\n",
        "From: Sender <sender@example.org>\r\n",
        "To: Someone <someone@example.net>, other@example.net\r\n",
        "Subject: A large attachment\r\n",
        "Message-ID: <big@example.org>\r\n",
        "Content-Type: multipart/mixed; boundary=\"==big-boundary==\"\r\n",
        "\r\n",
        "preamble\r\n",
        "--==big-boundary==\r\n",
        "Content-Type: text/plain\r\n",
        "\r\n",
        "see attachment\r\n",
        "--==big-boundary==\r\n",
        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n",
        "Content-Transfer-Encoding: base64\r\n",
        "\r\n",
    };
    std::size_t bytes = 0;
    for (const char* line : head) {
        m.AddText(line);
        bytes += std::char_traits<char>::length(line);
    }
    for (std::size_t i = 0; bytes < kMessageBytes; ++i) {
        const std::string& line = pool[i % pool.size()];
        m.AddText(line);
        bytes += line.size();
    }
    m.AddText("--==big-boundary==--\r\n");
    m.FlushLines();
    return bytes;
}

void BM_ReceiveToFile(benchmark::State& state)
{
    const kavrin::bench::Workspace ws(CountPause, CountPause);
    const auto pool = BodyLines();
    long growthKb = 0;
    std::size_t bytes = 0;
    g_pauseMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        const long before = CurrentRssKb();
        state.ResumeTiming();
        cMessage m;
        bytes = Receive(m, pool);
        state.PauseTiming();
        growthKb = std::max(growthKb, PeakRssKb() - before);
        m.RemoveFile();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["message_MB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_growth_MB"] = static_cast<double>(growthKb) / 1024;
    state.counters["pause_s"] = g_pauseMs / 1000.0 / static_cast<double>(state.iterations());
}

void BM_SendBody(benchmark::State& state)
{
    const kavrin::bench::Workspace ws(CountPause, CountPause);
    const auto pool = BodyLines();
    cMessage m;
    Receive(m, pool);
    long growthKb = 0;
    std::size_t bytes = 0;
    g_pauseMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        const long before = CurrentRssKb();
        state.ResumeTiming();
        DiscardingSocket socket;
        m.SendBody(socket);
        bytes = socket.bytes;
        state.PauseTiming();
        growthKb = std::max(growthKb, PeakRssKb() - before);
        state.ResumeTiming();
    }
    m.RemoveFile();
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["message_MB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["peak_growth_MB"] = static_cast<double>(growthKb) / 1024;
    state.counters["pause_s"] = g_pauseMs / 1000.0 / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_ReceiveToFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SendBody)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
