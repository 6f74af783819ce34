// A mail of 20 MB through the receiving end of a mailbox session
// (MessageReceiver into a cMessage and its file), handed over in pieces of
// 64 KB as the line socket hands out a mail's text: as ordinary lines of
// 76 characters, as one long line, and as runs of bare CRs and of bare LFs
// (each of them an empty line, a CR LF in the file). A run of bare line
// ends should cost about what a long line costs. Figure: `ns_per_byte`,
// the best processor time per byte of the mail over KAVRIN_BENCH_ROUNDS
// (3). For figures that no load changes, count the instructions of the
// receiving alone (not the making of the mail) under callgrind:
//   KAVRIN_BENCH_ROUNDS=1 valgrind --tool=callgrind
//       --toggle-collect='(anonymous namespace)::Receive(*'
//       build/bench/bare_line_ends --benchmark_filter='BM_Receive/2/'
// and divide them by the mail's bytes (0 lines, 1 long line, 2 bare CRs,
// 3 bare LFs, 4 the head alone).
//
// The designed pause after each batch of the file is counted, not slept.
#include "bench/BenchSupport.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/message/cMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMailBytes = 20u << 20;
constexpr std::size_t kPieceBytes = 64u << 10;

enum Kind { kLines, kLongLine, kBareCrs, kBareLfs, kHeadOnly };

std::string MailText(int kind)
{
    std::string text = "From: sender@example.org\r\nTo: someone@example.net\r\nSubject: odd\r\n\r\nbefore";
    if (kind == kHeadOnly)
        return text + "\r\n";
    const std::size_t body = kMailBytes - text.size();
    switch (kind) {
    case kLines: {
        const std::string line = std::string(76, 'q') + "\r\n";
        while (text.size() + line.size() <= kMailBytes)
            text += line;
        break;
    }
    case kLongLine:
        text.append(body, 'x');
        break;
    case kBareCrs:
        text.append(body, '\r');
        break;
    default:
        text.append(body, '\n');
        break;
    }
    return text + "after\r\n";
}

double CpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Where the socket's pieces of the text end: whole lines where a piece
// would end inside a line that ends soon, else pieces of a line (never
// parting a CR LF). Cut before the clock starts: it is not the receiver's work.
std::vector<std::size_t> PieceEnds(const std::string& text)
{
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + kPieceBytes);
        if (end < text.size()) {
            const std::size_t crlf = std::string_view(text).substr(at, end - at).rfind("\r\n");
            if (crlf != std::string_view::npos && crlf + 2 < end - at)
                end = at + crlf + 2;
            else if (text[end - 1] == '\r' && text[end] == '\n')
                --end;
        }
        ends.push_back(end);
        at = end;
    }
    return ends;
}

// Not inlined, so that callgrind can count it alone.
[[gnu::noinline]] double Receive(const std::string& text, const std::vector<std::size_t>& ends)
{
    const double started = CpuNs();
    cMessage message;
    message.BeginReceiving();
    kavrin::MessageReceiver receiver(message);
    std::size_t at = 0;
    for (const std::size_t end : ends) {
        const std::string_view piece(text.data() + at, end - at);
        receiver.Received(piece, static_cast<std::int64_t>(piece.size()));
        receiver.Store(piece);
        at = end;
    }
    receiver.Complete();
    message.CompleteReceiving();
    const double spent = CpuNs() - started;
    message.RemoveFile();
    return spent;
}

void BM_Receive(benchmark::State& state)
{
    const kavrin::bench::Workspace ws([](int) {}, [](int) {});
    const std::string text = MailText(static_cast<int>(state.range(0)));
    const std::vector<std::size_t> ends = PieceEnds(text);
    double best = 0;
    for (auto _ : state) {
        const double ns = Receive(text, ends);
        best = best == 0 ? ns : std::min(best, ns);
    }
    state.counters["ns_per_byte"] = best / static_cast<double>(text.size());
}

int Rounds()
{
    const char* rounds = std::getenv("KAVRIN_BENCH_ROUNDS");
    return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 3;
}

} // namespace

BENCHMARK(BM_Receive)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(Rounds());
BENCHMARK_MAIN();
