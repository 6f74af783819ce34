// The word lists of the spam pass over 2,000 queued mails of 20 KB, with
// 0, 1,000 and 100,000 entries in each of the Text and Header lists (none
// of which the mails hold, so every byte of every body and header field is
// searched: the dearest case).
//
// Reports per run: "cpu_ms_per_mail", the CPU time of the lists' test of
// one mail (reading its body and header from the file, decoding, folding,
// searching); "over_empty_ms", that less the same figure with empty lists,
// measured in the same run (the aim at 100,000 entries: at most 0.5 ms);
// "matcher_MB", the heap the compiled lists hold; "compile_ms", the time to
// compile them, paid once when the lists are loaded.
#include "bench/BenchSupport.h"
#include "core/config/FilterLists.h"
#include "core/config/FilterMatcher.h"
#include "mail/message/cMessage.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMails = 2000;
constexpr std::size_t kBodyBytes = 20 * 1024;

// A word of 4 to 11 letters, as a list entry or a word of a mail.
std::string Word(std::mt19937& random)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> length(4, 11);
    std::uniform_int_distribution<int> letter(0, 25);
    std::string word;
    for (int n = length(random); n > 0; --n)
        word += kLetters[letter(random)];
    return word;
}

// Entries that no mail holds: the mails' words have no 'q'.
std::vector<std::string> Entries(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries.push_back("q" + Word(random));
    return entries;
}

std::vector<std::unique_ptr<cMessage>> Mails()
{
    std::mt19937 random(7);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
        std::string word = Word(random);
        for (char& c : word)
            c = c == 'q' ? 'k' : c;
        vocabulary.push_back(std::move(word));
    }
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::vector<std::unique_ptr<cMessage>> mails;
    for (int i = 0; i < kMails; ++i) {
        auto mail = std::make_unique<cMessage>();
        mail->AddText("Received: from relay.example.org (relay [198.18.0.1]) by mx.provider.example\r\n"
                      "From: Absender " + std::to_string(i) + " <absender@example.org>\r\nTo: anna@firma.test\r\n"
                      "Message-ID: <m" + std::to_string(i) + "@example.org>\r\nSubject: Nachricht " +
                      std::to_string(i) + "\r\nX-Mailer: Bench Mailer 1.0\r\n\r\n");
        std::string line;
        for (std::size_t body = 0; body < kBodyBytes;) {
            line += vocabulary[pick(random)];
            line += line.size() % 5 ? ' ' : ',';
            if (line.size() >= 68) {
                line += "\r\n";
                body += line.size();
                mail->AddText(line);
                line.clear();
            }
        }
        mail->FlushLines();
        mails.push_back(std::move(mail));
    }
    return mails;
}

FilterLists ListsOf(int entries)
{
    FilterLists lists;
    lists.Text = Entries(entries, 1);
    lists.Header = Entries(entries, 2);
    return lists;
}

// CPU seconds of testing every mail against the matcher.
double MatchSeconds(const FilterMatcher& matcher, std::vector<std::unique_ptr<cMessage>>& mails)
{
    std::string reason;
    const double before = kavrin::bench::CpuSeconds();
    for (auto& mail : mails)
        if (matcher.Match(*mail, reason))
            std::abort(); // no mail holds an entry
    return kavrin::bench::CpuSeconds() - before;
}

void BM_WordLists(benchmark::State& state)
{
    const kavrin::bench::Workspace workspace([](int) {}, [](int) {});
    auto mails = Mails();
    const FilterLists lists = ListsOf(static_cast<int>(state.range(0)));
    const FilterMatcher empty{FilterLists()};
    (void)MatchSeconds(empty, mails);

    for (auto _ : state) {
        const std::size_t heapBefore = mallinfo2().uordblks;
        const double compileStart = kavrin::bench::CpuSeconds();
        const FilterMatcher matcher(lists);
        const double compile = kavrin::bench::CpuSeconds() - compileStart;
        const std::size_t heap = mallinfo2().uordblks - heapBefore;

        (void)MatchSeconds(matcher, mails); // the files into the page cache
        const double seconds = MatchSeconds(matcher, mails);
        const double emptySeconds = MatchSeconds(empty, mails);
        state.SetIterationTime(seconds);
        state.counters["cpu_ms_per_mail"] = seconds * 1000.0 / kMails;
        state.counters["over_empty_ms"] = (seconds - emptySeconds) * 1000.0 / kMails;
        state.counters["matcher_MB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
        state.counters["compile_ms"] = compile * 1000.0;
    }
    for (auto& mail : mails)
        mail->RemoveFile();
}

BENCHMARK(BM_WordLists)->ArgName("entries")->Arg(0)->Arg(1000)->Arg(100000)->Iterations(1)->Repetitions(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
