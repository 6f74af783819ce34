// Compares the engine with perl over generated and hand-written patterns:
// match or not, the offsets of the match and of every group, and the result
// and count of a global substitution, in both engines.
//
// Deliberate differences from perl, kept out of the compared cases:
// - Recursion (?R) is atomic (only the first inner match is used) and the
//   captures made inside it stay visible afterwards; perl backtracks into a
//   recursion and restores the captures. Recursion is therefore compared
//   only in patterns without captures where one inner match can serve.
// - \N with N of 10 or more is an octal escape unless that many groups were
//   opened before it; the empty look-arounds (?=) and (?<=) always hold.
// - Captures inside a variable-width look-behind may come from another start
//   position than perl's.
// - A group quantifier leaves its loop after the second consecutive empty
//   iteration (perl after the first); only group positions can differ.
// - ^ under multi-line matches after every line feed, also one that ends the
//   subject (perl not there).
// - perl may leave a capture that was made in an abandoned path (inside a
//   failed negative look-around, or an alternative that was given up); the
//   engine always restores it.
// - Character classes and case folding are those of the C locale (ASCII).
#include "PerlOracle.h"

#include "regex/RPattern.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using regex_test::oracle_case;
using regex_test::oracle_result;

std::uint32_t flags_of(const std::string& letters) {
    std::uint32_t f = 0;
    for (char c : letters) {
        if (c == 'i') f |= regex::REGEX_IGNORE_CASE;
        if (c == 'm') f |= regex::REGEX_MULTI_LINE;
        if (c == 's') f |= regex::REGEX_DOT_ALL;
        if (c == 'x') f |= regex::REGEX_EXTENDED_SYNTAX;
    }
    return f;
}

// Random patterns from a grammar whose every construct means the same to
// perl and to the engine.
class pattern_generator {
public:
    explicit pattern_generator(unsigned seed) : m_rng(seed) {}

    std::string pattern() {
        m_groups_closed = 0;
        m_groups_opened = 0;
        return alternation(0);
    }

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(m_rng); }

    std::string alternation(int depth) {
        std::string s = sequence(depth);
        while (pick(4) == 0)
            s += "|" + sequence(depth);
        return s;
    }
    std::string sequence(int depth) {
        std::string s;
        const unsigned n = 1 + pick(4);
        for (unsigned i = 0; i < n; ++i)
            s += element(depth);
        return s;
    }
    std::string quantifier() {
        static const char* const q[] = {"*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}", "{0}"};
        std::string s = q[pick(8)];
        if (pick(3) == 0)
            s += "?";
        return s;
    }
    std::string atom() {
        static const char* const atoms[] = {"a", "b", "c", "x", ".", "[ab]", "[^a]", "\\w", "\\W", "\\s",
                                            "[a-c]", "\\.", "ab", "\\n", "[[:alpha:]]", "B"};
        std::string a = atoms[pick(16)];
        if (a == "\\n")
            a = "\n";
        if (a == "ab") // a literal run: only its last character is quantified
            return a;
        return a;
    }
    std::string fixed_content() {
        static const char* const c[] = {"a", "b", "ab", "a|bc", "[ab]", "c|x", "\\w", "a."};
        return c[pick(8)];
    }
    std::string element(int depth) {
        const unsigned kind = depth >= 3 ? pick(6) : pick(12);
        switch (kind) {
        case 0: case 1: case 2:
            return atom() + (pick(2) ? quantifier() : "");
        case 3: {
            static const char* const anchors[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "\\Z"};
            return anchors[pick(7)];
        }
        case 4:
            if (m_groups_closed > 0 && m_groups_closed <= 9)
                return "\\" + std::to_string(1 + pick(m_groups_closed)) + (pick(3) == 0 ? quantifier() : "");
            return atom();
        case 5:
            return atom();
        case 6: case 7: {
            if (m_in_negative > 0) // perl keeps captures made inside a failed negative look-around
                return "(?:" + alternation(depth + 1) + ")";
            ++m_groups_opened;
            std::string g = "(" + alternation(depth + 1) + ")";
            m_groups_closed = m_groups_opened;
            return g + (pick(2) ? quantifier() : "");
        }
        case 8:
            return "(?:" + alternation(depth + 1) + ")" + (pick(2) ? quantifier() : "");
        case 9: {
            static const char* const kinds[] = {"(?=", "(?!", "(?>"};
            const unsigned k = pick(3);
            m_in_negative += k == 1;
            const std::string inner = alternation(depth + 1);
            m_in_negative -= k == 1;
            return kinds[k] + inner + ")" + (k == 2 && pick(2) ? quantifier() : "");
        }
        case 10:
            return std::string(pick(2) ? "(?<=" : "(?<!") + fixed_content() + ")";
        default:
            if (m_groups_closed > 0 && m_groups_closed <= 9)
                return "(?(" + std::to_string(1 + pick(m_groups_closed)) + ")" + sequence(depth + 1) + "|" +
                       sequence(depth + 1) + ")";
            return atom();
        }
    }

    std::mt19937 m_rng;
    unsigned m_groups_closed = 0;
    unsigned m_groups_opened = 0;
    int m_in_negative = 0;
};

std::vector<std::string> subjects(std::mt19937& rng) {
    static const char alphabet[] = {'a', 'b', 'c', 'x', 'A', 'B', ' ', '\n', '.', '_'};
    std::vector<std::string> out = {"", "ab", "aab\n", "abcabc"};
    for (int i = 0; i < 4; ++i) {
        std::string s;
        const unsigned n = std::uniform_int_distribution<unsigned>(1, 9)(rng);
        for (unsigned k = 0; k < n; ++k)
            s.push_back(alphabet[std::uniform_int_distribution<unsigned>(0, 9)(rng)]);
        out.push_back(s);
    }
    return out;
}

struct engine_result {
    bool compiled = false;
    bool matched = false;
    std::vector<long> offsets;
    std::string substituted;
    long count = 0;
};

engine_result run_engine(const oracle_case& c, std::uint32_t mode) {
    engine_result r;
    try {
        regex::rpattern p(c.pattern, "<$&>", flags_of(c.flags), mode);
        r.compiled = true;
        regex::match_results m;
        r.matched = p.match(c.subject, m);
        if (r.matched) {
            for (std::size_t i = 0; i < m.cbackrefs(); ++i) {
                const regex::backref_tag& g = m.backref(i);
                r.offsets.push_back(g.matched ? static_cast<long>(g.first) : -1);
                r.offsets.push_back(g.matched ? static_cast<long>(g.second) : -1);
            }
        }
        regex::rpattern global(c.pattern, "<$&>", flags_of(c.flags) | regex::REGEX_ALL_MATCHES, mode);
        regex::subst_results sr;
        r.substituted = c.subject;
        r.count = global.substitute(r.substituted, sr);
    } catch (const regex::bad_regexpr&) {
        r.compiled = false;
    }
    return r;
}

std::string show(const std::string& s) {
    std::string out;
    for (char c : s)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string describe(const std::vector<long>& v) {
    std::ostringstream o;
    for (long x : v)
        o << x << ' ';
    return o.str();
}

// Group records that only one side reports as taking part, where everything
// else agrees: perl unsets a group whose quantifier takes no repetition in a
// later iteration of an enclosing loop and may keep a capture of an abandoned
// path; the engine keeps the last completed capture and restores abandoned ones.
bool only_participation_differs(const std::vector<long>& ours, const std::vector<long>& perls) {
    if (ours.size() != perls.size() || ours.size() < 2 || ours[0] != perls[0] || ours[1] != perls[1])
        return false;
    for (std::size_t i = 2; i + 1 < ours.size(); i += 2) {
        const bool same = ours[i] == perls[i] && ours[i + 1] == perls[i + 1];
        if (!same && ours[i] != -1 && perls[i] != -1)
            return false;
    }
    return true;
}

struct comparison {
    int mismatches = 0;
    int participation_only = 0;
};

// Compares every case in both engines.
comparison compare_all(const std::vector<oracle_case>& cases) {
    comparison result;
    const std::vector<oracle_result> perl = regex_test::run_perl(cases);
    EXPECT_EQ(perl.size(), cases.size()) << "perl did not answer every case";
    if (perl.size() != cases.size()) {
        result.mismatches = 1;
        return result;
    }
    int compared = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!perl[i].compiled)
            continue;
        // ^ under multi-line also matches after a newline that ends the subject.
        if (cases[i].flags.find('m') != std::string::npos && cases[i].pattern.find('^') != std::string::npos &&
            !cases[i].subject.empty() && cases[i].subject.back() == '\n')
            continue;
        for (std::uint32_t mode : {regex::MATCH_RECURSIVE, regex::MATCH_STACKED}) {
            const engine_result e = run_engine(cases[i], mode);
            ++compared;
            const bool same_outline = e.compiled && e.matched == perl[i].matched &&
                                      e.substituted == perl[i].substituted && e.count == perl[i].count;
            if (same_outline && e.offsets == perl[i].offsets)
                continue;
            if (same_outline && only_participation_differs(e.offsets, perl[i].offsets)) {
                ++result.participation_only;
                continue;
            }
            if (result.mismatches++ < 20) {
                ADD_FAILURE() << "mode " << mode << " /" << show(cases[i].pattern) << "/" << cases[i].flags
                              << " on \"" << show(cases[i].subject) << "\": perl "
                              << (perl[i].matched ? "match " : "no match ") << describe(perl[i].offsets)
                              << "s/// " << perl[i].count << " \"" << show(perl[i].substituted) << "\"; engine "
                              << (e.compiled ? "" : "(not compiled) ") << (e.matched ? "match " : "no match ")
                              << describe(e.offsets) << "s/// " << e.count << " \"" << show(e.substituted) << "\"";
            }
        }
    }
    EXPECT_GT(compared, static_cast<int>(cases.size()));
    return result;
}

// Hand-written rows: a pattern and its subjects, each run with and without
// ignore-case.
using subject_table = std::vector<std::pair<std::string, std::vector<std::string>>>;

std::vector<oracle_case> cases_of(const subject_table& table) {
    std::vector<oracle_case> cases;
    for (const auto& [pattern, subjects] : table)
        for (const std::string& s : subjects)
            for (const char* flags : {"", "i"})
                cases.push_back({pattern, flags, s});
    return cases;
}

class PerlDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        if (!regex_test::perl_available())
            GTEST_SKIP() << "perl is not installed";
    }
};

TEST_F(PerlDifferential, GeneratedPatternsAgreeWithPerl) {
    pattern_generator gen(20261212);
    std::mt19937 rng(7);
    static const char* const flag_sets[] = {"", "", "i", "m", "s", "im"};
    std::vector<oracle_case> cases;
    for (int i = 0; i < 1500; ++i) {
        const std::string pattern = gen.pattern();
        const std::string flags = flag_sets[i % 6];
        for (const std::string& s : subjects(rng))
            cases.push_back({pattern, flags, s});
    }
    const comparison c = compare_all(cases);
    EXPECT_EQ(c.mismatches, 0);
    // A handful of cases differ only in which groups took part (see above).
    EXPECT_LE(c.participation_only, 20);
}

TEST_F(PerlDifferential, HandWrittenPatternsAgreeWithPerl) {
    const subject_table table = {
        {"^x-", {"x-mailer", "X-Mailer", "ax-b", ""}},
        {"@old\\.example$", {"joe@old.example", "joe@old.example\n", "joe@old.examples", "@OLD.example"}},
        {"(\\w+)@(\\w+)\\.com", {"mail: joe@site.com!", "a@b.co"}},
        {"a|ab", {"ab"}},
        {"(a+)+b", {"aaaab", "aaaa"}},
        {"(?:a|ab)*c", {"ababc", "abab"}},
        {"((a)*b)*", {"aabab"}},
        {"(ab){2,3}?$", {"ababab", "abab"}},
        {"(a)*a", {"aaa"}},
        {"(?>a+)*b", {"aaab"}},
        {"\\bfoo\\b", {"foo", "a foo b", "foobar", "barfoo"}},
        {"(?<=ab)c", {"abc", "xbc"}},
        {"(?<!a|xb)c", {"zac", "xbc", "zzc", "c"}},
        {"(?<=a|bc)d", {"ad", "bcd", "cd"}},
        {"a(?=b)", {"ab", "ac"}},
        {"a(?!b)", {"ab", "ac"}},
        {"(a)?(?(1)b|c)", {"ab", "c", "ac"}},
        {"(?(?=a)ab|cd)", {"ab", "cd", "ad"}},
        {"(?(?!a)cd|ab)", {"ab", "cd"}},
        {"(?(?<=a)b|c)", {"ab", "c", "xb"}},
        {"x*", {"axb", ""}},
        {"", {"abc"}},
        {"^", {"a\nb"}},
        {"$", {"a\nb\n", "ab\n\n"}},
        {"(?i)abc", {"ABC", "aBc"}},
        {"(?i:a)b", {"Ab", "AB"}},
        {"a(?i)b", {"aB", "AB"}},
        {"(a(?i)b)c", {"aBc", "aBC"}},
        {"[]a]+", {"]a]"}},
        {"[^]a]+", {"]xa"}},
        {"[a-]+", {"-a-"}},
        {"[\\W]", {"a.b"}},
        {"[^\\W]+", {"..a_7."}},
        {"[[:^digit:]]+", {"12ab34"}},
        {"(a*)*b", {"aab", "b"}},
        {"(a*)+b", {"aab"}},
        {"(a|b)*?c", {"abac"}},
        {"(?:(a)|b)*", {"ab", "ba"}},
        {"(a)|(b)|(c)", {"c"}},
        {"(.)\\1", {"abccd"}},
        {"(?i)(a)\\1", {"aA"}},
        {"a{,3}", {"aaaa"}},
        {"a{3}", {"aaaa", "aa"}},
        {"a{2,}?", {"aaaa"}},
        {"\\Aa|b\\z", {"ab", "ba"}},
        {"a\\Z", {"a\n", "a\n\n", "a"}},
        {"(?s).+", {"a\nb"}},
        {".+", {"a\nb"}},
        {"(?m)^b", {"a\nb"}},
        {"(?m)a$", {"a\nb"}},
        {"(?x) a b # comment\n c", {"abc"}},
        {"(a)(?:b)(c)\\2", {"abcc"}},
    };
    const comparison c = compare_all(cases_of(table));
    EXPECT_EQ(c.mismatches, 0);
    EXPECT_EQ(c.participation_only, 0);
}

// Recursion where only one inner match can serve (balanced brackets, nested
// pairs), so the engine's atomic recursion and perl's must agree on the
// match, on s///g and on its count.
TEST_F(PerlDifferential, RecursionAgreesWithPerl) {
    const subject_table table = {
        {"\\((?:[^()]|(?R))*\\)", {"(a(b)c)", "x(()())y", "((a)", ")(", "(a)(b)", ""}},
        {"\\((?:(?>[^()]+)|(?R))*\\)", {"((a)(b(c)))", "((("}},
        {"a(?:(?R))?b", {"aabb", "aaabb", "ab", "abb", "aab", "xaaabbbx", "abab"}},
        {"<(?:[^<>]|(?R))*>", {"<<a>b>", "<a<b>", "<<>>"}},
        {"x(?:(?R)|y)z", {"xxyzz", "xyz", "xxyz"}},
        {"(?:a|b(?R)c)", {"bbacc", "bac", "bc"}},
        {"\\[(?:\\w+|(?R))(?:,(?:\\w+|(?R)))*\\]", {"[a,[b,c],[[d]]]", "[a,]", "[[x],y]"}},
    };
    const comparison c = compare_all(cases_of(table));
    EXPECT_EQ(c.mismatches, 0);
    EXPECT_EQ(c.participation_only, 0);
}

} // namespace
