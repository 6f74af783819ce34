// Match throughput of the address filters: the engine against PCRE2 (the
// interpreter, no JIT) and std::regex on the same lower-cased addresses, for
// the two kinds of filter pattern the mail processing uses ("^x-" at the start,
// "@old\.example$" at the end), case-insensitive, as a search and as the
// filter's global delete-every-match substitution.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "regex/RPattern.h"

#include <benchmark/benchmark.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

// The list is built on the first call and shared by all the benchmarks, so the three engines see
// the same addresses in the same order.
const std::vector<std::string>& addresses() {
    static const std::vector<std::string> list = [] {
        // The fixed seed makes runs comparable. The draws are reduced with % because the output of
        // mt19937 is set by the standard, while that of the library's distributions is not, and
        // separate statements fix the order of the draws.
        std::mt19937 rng(42);
        const char* const users[] = {"john.doe", "x-list-owner", "mary", "support", "x-bounce+1234", "info",
                                     "a.very.long.local.part.of.an.address", "sales-team", "postmaster", "x-"};
        // Some domains are near misses for the second pattern: "mail.old.example" has no "@" right
        // before "old", and "old.example.net" goes on after "example", so "old.example" is the one
        // domain that matches.
        const char* const domains[] = {"old.example", "example.com", "mail.old.example", "new.example",
                                       "sub.domain.example.org", "old.example.net", "kavrin.test"};
        std::vector<std::string> out;
        for (int i = 0; i < 1000; ++i) {
            std::string a = users[rng() % 10];
            a += std::to_string(rng() % 100);
            a += "@";
            a += domains[rng() % 7];
            out.push_back(a);
        }
        return out;
    }();
    return list;
}

// The benchmark argument is an index into this array, so a new pattern needs a matching Arg on the
// registrations below.
const char* const kPatterns[] = {"^x-", "@old\\.example$"};

void own_match(benchmark::State& state) {
    // Compiled once before the loop, as in the other engines' benchmarks, so the figures leave out
    // compilation.
    const regex::rpattern p(kPatterns[state.range(0)], "", regex::REGEX_IGNORE_CASE | regex::REGEX_ALL_MATCHES,
                            regex::MATCH_RECURSIVE);
    regex::match_results r;
    std::size_t hits = 0;
    for (auto _ : state)
        for (const std::string& a : addresses())
            hits += p.match(a, r);
    // Makes the sum count as used, so that the compiler cannot drop the loop that computes it.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

void own_substitute(benchmark::State& state) {
    const regex::rpattern p(kPatterns[state.range(0)], "", 3, 0);
    std::size_t total = 0;
    for (auto _ : state) {
        for (const std::string& a : addresses()) {
            std::string s = a;
            regex::subst_results r;
            p.substitute(s, r, 0, static_cast<std::size_t>(-1));
            total += s.size();
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

// Owns the compiled code and its match data and frees both at the end of the benchmark. It must
// not be copied, as both copies would free the same pointers.
struct pcre2_pattern {
    explicit pcre2_pattern(const char* pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &error,
                             &offset, nullptr);
        // Sizes the match data for the pattern's capture groups. It is reused for all addresses,
        // each match overwriting the one before.
        data = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    ~pcre2_pattern() {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    pcre2_code* code;
    pcre2_match_data* data;
};

void pcre2_match_bench(benchmark::State& state) {
    pcre2_pattern p(kPatterns[state.range(0)]);
    std::size_t hits = 0;
    // pcre2_match returns a negative code when nothing matches, so the comparison adds 1 for a hit
    // and 0 otherwise.
    for (auto _ : state)
        for (const std::string& a : addresses())
            hits += pcre2_match(p.code, reinterpret_cast<PCRE2_SPTR>(a.data()), a.size(), 0, 0, p.data, nullptr) >= 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

void pcre2_substitute_bench(benchmark::State& state) {
    pcre2_pattern p(kPatterns[state.range(0)]);
    std::size_t total = 0;
    // One buffer serves all addresses. Deleting can only shorten the text, and the longest address
    // has 61 characters, so 512 leaves ample room for the result and its terminating zero.
    std::string out(512, '\0');
    for (auto _ : state) {
        for (const std::string& a : addresses()) {
            // The length is the buffer's capacity on entry and the length of the result on return,
            // so it has to be set anew for each address.
            PCRE2_SIZE length = out.size();
            pcre2_substitute(p.code, reinterpret_cast<PCRE2_SPTR>(a.data()), a.size(), 0, PCRE2_SUBSTITUTE_GLOBAL,
                             p.data, nullptr, reinterpret_cast<PCRE2_SPTR>(""), 0,
                             reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
            total += length;
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

void std_match(benchmark::State& state) {
    const std::regex re(kPatterns[state.range(0)], std::regex::ECMAScript | std::regex::icase);
    std::size_t hits = 0;
    for (auto _ : state)
        for (const std::string& a : addresses())
            hits += std::regex_search(a, re);
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

// regex_replace replaces all matches by default and returns a new string, so building that string
// is part of the time measured here.
void std_substitute(benchmark::State& state) {
    const std::regex re(kPatterns[state.range(0)], std::regex::ECMAScript | std::regex::icase);
    std::size_t total = 0;
    for (auto _ : state)
        for (const std::string& a : addresses())
            total += std::regex_replace(a, re, "").size();
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

} // namespace

// Argument 0: "^x-"; argument 1: "@old\.example$".
BENCHMARK(own_match)->Arg(0)->Arg(1);
BENCHMARK(pcre2_match_bench)->Arg(0)->Arg(1);
BENCHMARK(std_match)->Arg(0)->Arg(1);
BENCHMARK(own_substitute)->Arg(0)->Arg(1);
BENCHMARK(pcre2_substitute_bench)->Arg(0)->Arg(1);
BENCHMARK(std_substitute)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
