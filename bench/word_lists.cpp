// The word lists of the spam pass as they come: entries are words of real
// German and English (the system's dictionaries), their first letters
// spread over the alphabet, and the 2,000 queued mails of 20 KB hold German
// and English text (the program's own German texts, the licence texts of
// the system) with headers of many senders. Most entries are held by no
// mail, a few by some mails, so the automaton walks the paths real text
// takes, not only its root. 0, 1,000 and 100,000 entries in each of the
// Text and Header lists.
//
// BM_WordLists, the lists as the spam pass uses them (FilterMatcher):
// "cpu_ms_per_mail", the CPU time of the lists' test of one mail (reading
// its body and header from the file, decoding, folding, searching);
// "over_empty_ms", that less the same figure with empty lists, measured in
// the same run (the aim at 100,000 entries: at most 0.5 ms);
// "matcher_MB", the heap the compiled lists hold (the aim: at most 25 MB);
// "compile_ms", the time to compile them, paid once per configuration
// load; "compile_peak_MB", what the compile's peak adds to the resident
// set; "spam_share", the share of mails a list entry matched.
//
// BM_Search/engine/entries, the search alone on the same folded texts
// (each mail's body and header fields): engine 0 our word-set automaton,
// 1 Hyperscan's literal matcher (block mode, one scan per text, the lowest
// entry index kept from its matches). Both must give the same verdict for
// every text. "search_ms_per_mail", "compile_ms", "held_MB" (the heap held,
// for Hyperscan its database and scratch).
//
// The dictionaries are Debian's wngerman and wamerican.
#include "bench/BenchSupport.h"
#include "core/config/FilterLists.h"
#include "core/config/FilterMatcher.h"
#include "core/text/UnicodeFold.h"
#include "core/text/WordSetSearch.h"
#include "mail/message/cMessage.h"

#include <benchmark/benchmark.h>
#include <hs/hs.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kMails = 2000;
constexpr std::size_t kBodyBytes = 20 * 1024;
constexpr std::size_t kShortestEntry = 4;

const char* const kDictionaries[] = {"/usr/share/dict/ngerman", "/usr/share/dict/american-english"};
const char* const kEnglishTexts[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                                     "/usr/share/common-licenses/GFDL-1.3", "/usr/share/common-licenses/MPL-2.0",
                                     "/usr/share/common-licenses/LGPL-2.1"};

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "word_lists: %s is missing (apt-get install wngerman wamerican)\n", path.c_str());
        std::exit(1);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Paragraphs of real text: the German texts of the string table, a few to
// a paragraph, and the English licence texts, split at their blank lines.
struct Corpus {
    std::vector<std::string> german;
    std::vector<std::string> english;
};

Corpus ReadCorpus()
{
    Corpus corpus;
    std::istringstream table(FileText(KAVRIN_SOURCE_DIR "/res/strings.inc"));
    std::string paragraph;
    for (std::string line; std::getline(table, line);) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (open == std::string::npos || close <= open)
            continue;
        paragraph += line.substr(open + 1, close - open - 1);
        paragraph += ' ';
        if (paragraph.size() > 300) {
            corpus.german.push_back(std::move(paragraph));
            paragraph.clear();
        }
    }
    for (const char* path : kEnglishTexts) {
        std::istringstream text(FileText(path));
        paragraph.clear();
        for (std::string line; std::getline(text, line);) {
            if (line.find_first_not_of(" \t") == std::string::npos) {
                if (paragraph.size() > 40)
                    corpus.english.push_back(paragraph);
                paragraph.clear();
            } else {
                paragraph += line.substr(line.find_first_not_of(" \t"));
                paragraph += ' ';
            }
        }
    }
    return corpus;
}

// A letter of a word: ASCII letters and every byte of a UTF-8 sequence.
bool IsLetterByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Every piece of every folded word of the text: what a list entry of
// letters alone can be found as.
std::unordered_set<std::string> PiecesOfWords(const std::string& text)
{
    const std::string folded = kavrin::FoldForMatch(text);
    std::unordered_set<std::string> pieces;
    std::size_t i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && !IsLetterByte(static_cast<unsigned char>(folded[i])))
            ++i;
        std::size_t end = i;
        while (end < folded.size() && IsLetterByte(static_cast<unsigned char>(folded[end])))
            ++end;
        for (std::size_t b = i; b < end; ++b)
            for (std::size_t n = kShortestEntry; b + n <= end; ++n)
                pieces.insert(folded.substr(b, n));
        i = end;
    }
    return pieces;
}

struct Mail {
    std::string header; // as queued
    std::string body;
};

const char* const kSenderDomains[] = {"example.org", "versand.example", "shop.example.com", "news.example.net",
                                      "bank.example", "verein.example.de", "mail.example.at", "lists.example.ch"};

std::vector<Mail> MakeMails(const Corpus& corpus)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> german(0, corpus.german.size() - 1);
    std::uniform_int_distribution<std::size_t> english(0, corpus.english.size() - 1);
    std::uniform_int_distribution<std::size_t> domain(0, std::size(kSenderDomains) - 1);
    std::vector<Mail> mails;
    for (int i = 0; i < kMails; ++i) {
        Mail mail;
        const std::string& subjectText = corpus.german[german(random)];
        const std::string subject = subjectText.substr(0, subjectText.find(' ', 40));
        const std::string from = "absender" + std::to_string(i % 97) + "@" + kSenderDomains[domain(random)];
        mail.header = "Received: from relay.example.org (relay [198.18.0." + std::to_string(1 + i % 200) +
                      "]) by mx.provider.example with ESMTPS id " + std::to_string(100000 + i) +
                      "\r\nFrom: Absender <" + from + ">\r\nTo: anna@firma.test\r\nMessage-ID: <m" +
                      std::to_string(i) + "@example.org>\r\nSubject: " + subject +
                      "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: 8bit\r\nX-Mailer: Bench Mailer 1.0\r\n\r\n";
        // German and English paragraphs by turns, wrapped as a mailer does.
        bool inGerman = i % 2 == 0;
        while (mail.body.size() < kBodyBytes) {
            std::istringstream words(inGerman ? corpus.german[german(random)] : corpus.english[english(random)]);
            inGerman = !inGerman;
            std::string line;
            for (std::string word; words >> word;) {
                if (line.size() + word.size() > 72) {
                    mail.body += line + "\r\n";
                    line.clear();
                }
                line += line.empty() ? word : " " + word;
            }
            mail.body += line + "\r\n\r\n";
        }
        mails.push_back(std::move(mail));
    }
    return mails;
}

// Dictionary words of letters alone, in a fixed random order.
std::vector<std::string> DictionaryWords()
{
    std::vector<std::string> words;
    for (const char* path : kDictionaries) {
        std::istringstream list(FileText(path));
        for (std::string word; std::getline(list, word);) {
            if (word.size() < kShortestEntry)
                continue;
            if (std::all_of(word.begin(), word.end(), [](char c) { return IsLetterByte(static_cast<unsigned char>(c)); }))
                words.push_back(word);
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::shuffle(words.begin(), words.end(), std::mt19937(11));
    return words;
}

// Two lists of `count` entries: dictionary words no mail holds anywhere,
// and among them a few that some mails hold (a rare word of the texts in
// the Text list, a sender domain and a subject word in the Header list).
FilterLists ListsOf(std::size_t count, const std::vector<std::string>& dictionary,
                    const std::unordered_set<std::string>& pieces)
{
    FilterLists lists;
    std::size_t next = 0;
    const auto fill = [&](std::vector<std::string>& list) {
        while (list.size() < count && next < dictionary.size()) {
            const std::string& word = dictionary[next++];
            if (!pieces.contains(kavrin::FoldForMatch(word)))
                list.push_back(word);
        }
    };
    fill(lists.Text);
    fill(lists.Header);
    if (count == 0)
        return lists;
    const auto place = [](std::vector<std::string>& list, const std::string& entry, double at) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(list.size()) * at), entry);
        list.pop_back();
    };
    place(lists.Text, "Lizenzgeber", 0.3);     // rare in the German texts
    place(lists.Text, "sublicensing", 0.7);   // rare in the English ones
    place(lists.Header, "lists.example.ch", 0.5);
    return lists;
}

struct Fixture {
    Corpus corpus = ReadCorpus();
    std::vector<Mail> mails = MakeMails(corpus);
    std::vector<std::string> dictionary = DictionaryWords();
    std::unordered_set<std::string> pieces;

    Fixture()
    {
        std::string all;
        for (const Mail& mail : mails) {
            all += mail.header;
            all += mail.body;
            if (all.size() > (1u << 20)) {
                pieces.merge(PiecesOfWords(all));
                all.clear();
            }
        }
        pieces.merge(PiecesOfWords(all));
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

std::vector<std::unique_ptr<cMessage>> Queue(const std::vector<Mail>& mails)
{
    std::vector<std::unique_ptr<cMessage>> queued;
    for (const Mail& mail : mails) {
        auto message = std::make_unique<cMessage>();
        message->AddText(mail.header);
        message->AddText(mail.body);
        message->FlushLines();
        queued.push_back(std::move(message));
    }
    return queued;
}

// CPU seconds of testing every mail against the matcher; `matched` counts
// the mails an entry matched.
double MatchSeconds(const FilterMatcher& matcher, std::vector<std::unique_ptr<cMessage>>& mails, int& matched)
{
    std::string reason;
    matched = 0;
    const double before = kavrin::bench::CpuSeconds();
    for (auto& mail : mails)
        matched += matcher.Match(*mail, reason) ? 1 : 0;
    return kavrin::bench::CpuSeconds() - before;
}

void BM_WordLists(benchmark::State& state)
{
    Fixture& fixture = Shared();
    const kavrin::bench::Workspace workspace([](int) {}, [](int) {});
    auto mails = Queue(fixture.mails);
    const FilterLists lists = ListsOf(static_cast<std::size_t>(state.range(0)), fixture.dictionary, fixture.pieces);
    const FilterMatcher empty{FilterLists()};
    int matched = 0;
    (void)MatchSeconds(empty, mails, matched);

    for (auto _ : state) {
        ::malloc_trim(0);
        const std::size_t heapBefore = mallinfo2().uordblks;
        const long rssBefore = kavrin::bench::CurrentRssKb();
        kavrin::bench::ResetPeakRss();
        const double compileStart = kavrin::bench::CpuSeconds();
        const FilterMatcher matcher(lists);
        const double compile = kavrin::bench::CpuSeconds() - compileStart;
        const long peakKb = kavrin::bench::PeakRssKb() - rssBefore;
        const std::size_t heap = mallinfo2().uordblks - heapBefore;

        (void)MatchSeconds(matcher, mails, matched); // the files into the page cache
        const double seconds = MatchSeconds(matcher, mails, matched);
        int none = 0;
        const double emptySeconds = MatchSeconds(empty, mails, none);
        state.SetIterationTime(seconds);
        state.counters["cpu_ms_per_mail"] = seconds * 1000.0 / kMails;
        state.counters["over_empty_ms"] = (seconds - emptySeconds) * 1000.0 / kMails;
        state.counters["matcher_MB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
        state.counters["compile_ms"] = compile * 1000.0;
        state.counters["compile_peak_MB"] = static_cast<double>(peakKb) / 1024.0;
        state.counters["spam_share"] = static_cast<double>(matched) / kMails;
    }
    for (auto& mail : mails)
        mail->RemoveFile();
}

BENCHMARK(BM_WordLists)->ArgName("entries")->Arg(0)->Arg(1000)->Arg(100000)->Iterations(1)->Repetitions(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// --- the search alone: our automaton against Hyperscan ---------------------

// One mail's texts as the matcher searches them: the folded body, and
// each folded header field.
struct FoldedMail {
    std::string body;
    std::vector<std::string> fields;
};

std::vector<FoldedMail> FoldedMails(const std::vector<Mail>& mails)
{
    std::vector<FoldedMail> folded;
    for (const Mail& mail : mails) {
        FoldedMail one;
        one.body = kavrin::FoldForMatch(mail.body);
        std::istringstream header(mail.header);
        for (std::string line; std::getline(header, line);)
            if (line.size() > 1)
                one.fields.push_back(kavrin::FoldForMatch(line.substr(0, line.size() - 1)));
        folded.push_back(std::move(one));
    }
    return folded;
}

std::vector<std::string> FoldedEntries(const std::vector<std::string>& list)
{
    std::vector<std::string> folded;
    for (const std::string& entry : list)
        folded.push_back(kavrin::FoldForMatch(entry));
    return folded;
}

class Hyperscan {
public:
    explicit Hyperscan(const std::vector<std::string>& entries)
    {
        if (entries.empty())
            return;
        std::vector<const char*> texts;
        std::vector<std::size_t> lengths;
        std::vector<unsigned> flags(entries.size(), HS_FLAG_SINGLEMATCH);
        std::vector<unsigned> ids;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            texts.push_back(entries[i].data());
            lengths.push_back(entries[i].size());
            ids.push_back(static_cast<unsigned>(i));
        }
        hs_compile_error_t* error = nullptr;
        if (hs_compile_lit_multi(texts.data(), flags.data(), ids.data(), lengths.data(),
                                 static_cast<unsigned>(entries.size()), HS_MODE_BLOCK, nullptr, &m_database,
                                 &error) != HS_SUCCESS) {
            std::fprintf(stderr, "hyperscan: %s\n", error ? error->message : "?");
            std::exit(1);
        }
        if (hs_alloc_scratch(m_database, &m_scratch) != HS_SUCCESS)
            std::exit(1);
    }
    ~Hyperscan()
    {
        hs_free_scratch(m_scratch);
        hs_free_database(m_database);
    }
    Hyperscan(const Hyperscan&) = delete;
    Hyperscan& operator=(const Hyperscan&) = delete;

    [[nodiscard]] std::optional<std::size_t> FirstHeld(std::string_view text, std::size_t before) const
    {
        if (!m_database)
            return std::nullopt;
        unsigned lowest = UINT32_MAX;
        hs_scan(m_database, text.data(), static_cast<unsigned>(text.size()), 0, m_scratch,
                [](unsigned id, unsigned long long, unsigned long long, unsigned, void* context) {
                    unsigned& low = *static_cast<unsigned*>(context);
                    low = std::min(low, id);
                    return low == 0 ? 1 : 0;
                },
                &lowest);
        if (lowest == UINT32_MAX || lowest >= before)
            return std::nullopt;
        return lowest;
    }

private:
    hs_database_t* m_database = nullptr;
    hs_scratch_t* m_scratch = nullptr;
};

// The verdict of one mail: the lowest Text entry in the body, then the
// lowest Header entry over the fields, as the matcher finds them.
template <typename Search>
std::pair<std::optional<std::size_t>, std::optional<std::size_t>> Verdict(const Search& text, const Search& header,
                                                                          const FoldedMail& mail)
{
    const auto inBody = text.FirstHeld(mail.body, static_cast<std::size_t>(-1));
    std::optional<std::size_t> inHeader;
    for (const std::string& field : mail.fields) {
        if (const auto found = header.FirstHeld(field, inHeader.value_or(static_cast<std::size_t>(-1))))
            inHeader = found;
        if (inHeader == 0u)
            break;
    }
    return {inBody, inHeader};
}

template <typename Search>
void MeasureSearch(benchmark::State& state, const FilterLists& lists, const std::vector<FoldedMail>& mails)
{
    const auto textEntries = FoldedEntries(lists.Text);
    const auto headerEntries = FoldedEntries(lists.Header);
    // Our automaton gives the verdicts the other must match.
    const kavrin::WordSetSearch ourText(textEntries);
    const kavrin::WordSetSearch ourHeader(headerEntries);
    for (auto _ : state) {
        ::malloc_trim(0);
        const std::size_t heapBefore = mallinfo2().uordblks;
        const double compileStart = kavrin::bench::CpuSeconds();
        const Search text(textEntries);
        const Search header(headerEntries);
        const double compile = kavrin::bench::CpuSeconds() - compileStart;
        const std::size_t heap = mallinfo2().uordblks - heapBefore;

        int matched = 0;
        const double start = kavrin::bench::CpuSeconds();
        for (const FoldedMail& mail : mails) {
            const auto verdict = Verdict(text, header, mail);
            matched += verdict.first || verdict.second ? 1 : 0;
            benchmark::DoNotOptimize(verdict);
        }
        const double seconds = kavrin::bench::CpuSeconds() - start;
        for (const FoldedMail& mail : mails)
            if (Verdict(text, header, mail) != Verdict(ourText, ourHeader, mail)) {
                std::fprintf(stderr, "word_lists: the engines disagree on a mail\n");
                std::exit(2);
            }
        state.SetIterationTime(seconds);
        state.counters["search_ms_per_mail"] = seconds * 1000.0 / kMails;
        state.counters["compile_ms"] = compile * 1000.0;
        state.counters["held_MB"] = static_cast<double>(heap) / (1024.0 * 1024.0);
        state.counters["spam_share"] = static_cast<double>(matched) / kMails;
    }
}

void BM_Search(benchmark::State& state)
{
    Fixture& fixture = Shared();
    static const std::vector<FoldedMail> mails = FoldedMails(fixture.mails);
    const FilterLists lists = ListsOf(static_cast<std::size_t>(state.range(1)), fixture.dictionary, fixture.pieces);
    if (state.range(0) == 0)
        MeasureSearch<kavrin::WordSetSearch>(state, lists, mails);
    else
        MeasureSearch<Hyperscan>(state, lists, mails);
}

BENCHMARK(BM_Search)->ArgNames({"engine", "entries"})->ArgsProduct({{0, 1}, {1000, 100000}})->Iterations(1)
    ->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
