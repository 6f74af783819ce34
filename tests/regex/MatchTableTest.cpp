// Table tests per construct, each row run in both engines: the match and the
// offsets of every group must be as listed.
#include "RegexTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace regex;
using regex_test::run;

// Both texts are C strings, so a row's subject ends at its first NUL byte. The expected text has
// the form made by outline: "0-1 1:-" is a match over 0 to 1 in which group 1 took no part.
struct row {
    const char* pattern;
    const char* subject;
    std::uint32_t flags;
    const char* expected;
};

// Failures are non-fatal, so one bad row does not hide the rows after it, and the message names
// the mode that failed.
void check(const std::vector<row>& rows) {
    for (const row& r : rows)
        for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED})
            EXPECT_EQ(run(r.pattern, r.subject, r.flags, mode), r.expected)
                << "/" << r.pattern << "/ on \"" << r.subject << "\" flags " << r.flags << " mode " << mode;
}

// Numeric escapes stop at the first character that is no digit of their base: \x4g is byte 4 and
// then g, and [\1011] holds A (octal 101) and 1. Without REGEX_EXPAND_ESCAPES, \n is a plain n. An
// unknown class name is no class: [[:foo:]] is the set [ : f o followed by a literal ], so "f:]"
// matches at 1-3. Case folding covers ASCII only, hence \xc4 does not match [\xe4].
TEST(RegexMatch, AtomsEscapesAndSets) {
    check({
        {"a\\.b", "a.b", 0, "0-3"},
        {"a\\.b", "axb", 0, "no match"},
        {"\\n", "n", 0, "0-1"},
        {"\\n", "\n", REGEX_EXPAND_ESCAPES, "0-1"},
        {"\\x41", "A", 0, "0-1"},
        {"\\x4g", "\x04g", 0, "0-2"},
        {"\\cm", "\r", 0, "0-1"},
        {"\\cM", "\r", 0, "0-1"},
        {"\\e", "\x1b", 0, "0-1"},
        {"\\81", std::string("\0" "81", 3).c_str(), 0, "no match"}, // c_str stops at NUL: see below
        {"[\\101-\\103]+", "xABCD", 0, "1-4"},
        {"[\\1011]+", "A1B", 0, "0-2"},
        {"[]a]+", "]a]b", 0, "0-3"},
        {"[^]a]", "]ab", 0, "2-3"},
        {"[a-]+", "-a-b", 0, "0-3"},
        {"[[:digit:]x]+", "ax12x3b", 0, "1-6"},
        {"[[:foo:]]", "f:]", 0, "1-3"},
        {"[a-a]", "ba", 0, "1-2"},
        {"[\\x41-\\xe4]", "\xe0", 0, "0-1"},
        {"[a-c]", "B", REGEX_IGNORE_CASE, "0-1"},
        {"[^a]", "aAb", REGEX_IGNORE_CASE, "2-3"},
        {"[[:lower:]]", "Q", REGEX_IGNORE_CASE, "0-1"},
        {"[[:lower:]]", "Q", 0, "no match"},
        {"[[:^digit:]]+", "12ab3", 0, "2-4"},
        {"[^[:^digit:]]+", "ab12c", 0, "2-4"},
        {"[\\W]", "a.", 0, "1-2"},
        {"[^\\W]+", ".a_7.", 0, "1-4"},
        {"\\w+", "\xe4" "ab", 0, "1-3"},
        {"[\\xe4]", "\xc4\xe4", REGEX_IGNORE_CASE, "1-2"},
        {"[\\xf0-\\xff]", "\xff", 0, "0-1"},
        {".", "\n\r", 0, "1-2"},
        {".", "\n", REGEX_DOT_ALL, "0-1"},
    });
    // A std::string with an explicit length carries the NUL into the subject. As 8 is no octal
    // digit, \81 means NUL followed by "81", which covers all three bytes.
    EXPECT_EQ(run("\\81", std::string("\0" "81", 3)), "0-3");
}

// $ also holds before a final line feed, while \z needs the very end. On "ab\n" a bare $ therefore
// matches at 2, and on "ab\n\n" the pattern \n$ takes the first line feed, 2-3, because the second
// is the final one. Multi-line mode moves ^ and $ but not \A. \B holds at the start of " a" since
// neither side is a word character.
TEST(RegexMatch, AnchorsAndWordBoundaries) {
    check({
        {"^b", "a\nb", 0, "no match"},
        {"^b", "a\nb", REGEX_MULTI_LINE, "2-3"},
        {"\\Ab", "a\nb", REGEX_MULTI_LINE, "no match"},
        {"b$", "ab\n", 0, "1-2"},
        {"$", "ab\n", 0, "2-2"},
        {"b\\z", "ab\n", 0, "no match"},
        {"\\n$", "ab\n\n", REGEX_EXPAND_ESCAPES, "2-3"},
        {"a$", "a\nb", REGEX_MULTI_LINE, "0-1"},
        {"\\bab", "ab", 0, "0-2"},
        {"ab\\b", "xab", 0, "1-3"},
        {"\\B", " a", 0, "0-0"},
        {"\\Bb", "ab b", 0, "1-2"},
        {"^abc", "x\nabc", 0, "no match"},
        {"(?m)^abc", "x\nabc", 0, "2-5"},
    });
}

// A reference to a group that took no part fails, but one to a group that matched empty succeeds:
// on "b", (a)?\1 finds nothing and (a*)\1 gives 0-0. Alternatives are tried in order, not by
// length: on "abcd", (a|ab) keeps a, so (c|bcd) must take bcd and (d*) is left empty at 4-4. \12
// is a line feed unless the pattern has twelve groups, when it refers to the last of them.
TEST(RegexMatch, GroupsAlternationAndBackreferences) {
    check({
        {"a|ab", "ab", 0, "0-1"},
        {"(a)|b", "b", 0, "0-1 1:-"},
        {"(a*)b", "b", 0, "0-1 1:0-0"},
        {"(?:a)(b)", "ab", 0, "0-2 1:1-2"},
        {"(?:a)(b)\\1", "abb", 0, "0-3 1:1-2"},
        {"(a)?\\1", "b", 0, "no match"},
        {"(a*)\\1", "b", 0, "0-0 1:0-0"},
        {"(a)\\1", "aA", REGEX_IGNORE_CASE, "0-2 1:0-1"},
        {"abc", "aBc", REGEX_IGNORE_CASE, "0-3"},
        {"(ab)\\1*ab", "ababab", 0, "0-6 1:0-2"},
        {"(a*)\\1{3}b", "b", 0, "0-1 1:0-0"},
        {"(a)?\\1*b", "b", 0, "0-1 1:-"},
        {"(a)?\\1+b", "b", 0, "no match"},
        {"(a|ab)(c|bcd)(d*)", "abcd", 0, "0-4 1:0-1 2:1-4 3:4-4"},
        {"\\12", "\n", 0, "0-1"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)\\12", "abcdefghijkll", 0,
         "0-13 1:0-1 2:1-2 3:2-3 4:3-4 5:4-5 6:5-6 7:6-7 8:7-8 9:8-9 10:9-10 11:10-11 12:11-12"},
    });
}

// An option set inside a group ends with that group, so in (a(?i)b)c the c stays case-sensitive.
// Braces that form no valid count are literal text, as in a{3 and a{x}, while a{,5} starts from
// zero and stops after five of the seven letters.
TEST(RegexMatch, ModifiersAndExtendedSyntax) {
    check({
        {"(?i)abc", "ABC", 0, "0-3"},
        {"(?i:a)b", "Ab", 0, "0-2"},
        {"(?i:a)b", "AB", 0, "no match"},
        {"(?-i)a", "A", REGEX_IGNORE_CASE, "no match"},
        {"a(?i)b", "aB", 0, "0-2"},
        {"a(?i)b", "AB", 0, "no match"},
        {"(a(?i)b)c", "aBc", 0, "0-3 1:0-2"},
        {"(a(?i)b)c", "aBC", 0, "no match"},
        {"(?im-sx:^a.)", "x\nA\n", REGEX_DOT_ALL, "no match"},
        {"(?im-sx:^a.)", "x\nAb", REGEX_DOT_ALL, "2-4"},
        {"a(?)b", "ab", 0, "0-2"},
        {"a(?:)b", "ab", 0, "0-2"},
        {"a b # note\nc", "abc", REGEX_EXTENDED_SYNTAX, "0-3"},
        {"[ ]", " ", REGEX_EXTENDED_SYNTAX, "0-1"},
        {"(?x) a b c", "abc", 0, "0-3"},
        {"(?#a comment)ab", "ab", 0, "0-2"},
        {"\\Qa.b\\E", "xa.b", 0, "1-4"},
        {"\\Qa.b", "xa.b", 0, "1-4"},
        {"a{3", "a{3", 0, "0-3"},
        {"a{x}", "a{x}", 0, "0-4"},
        {"{3}", "{3}", 0, "0-3"},
        {"a{,5}", "aaaaaaa", 0, "0-5"},
        {"a{}", "b", 0, "0-0"},
        {"a{3,}", "aaaaa", 0, "0-5"},
        {"abc*", "ab", 0, "0-2"},
        {"abc*", "abccc", 0, "0-5"},
        {"(abc)*", "abcabc", 0, "0-6 1:3-6"},
    });
}

// A repeated group reports its last iteration that still counts. For (a)*a on "aaa" the loop takes
// three letters and gives one back, so group 1 is 1-2. An empty iteration still sets the group
// (0-0), whereas {0} leaves it unset (-). The lazy (ab){2,3}?$ stops at 4 first, finds no end
// there and takes a third round.
TEST(RegexMatch, Quantifiers) {
    check({
        {"a{2,3}", "a", 0, "no match"},
        {"a{0}", "aa", 0, "0-0"},
        {"a{0,0}?", "aa", 0, "0-0"},
        {"a*b", "aaab", 0, "0-4"},
        {"a*?b", "aaab", 0, "0-4"},
        {"a+?", "aaa", 0, "0-1"},
        {"a??b", "ab", 0, "0-2"},
        {".*", "ab\ncd", 0, "0-2"},
        {".*", "ab\ncd", REGEX_DOT_ALL, "0-5"},
        {"(a?)*", "b", 0, "0-0 1:0-0"},
        {"(a?){3}b", "b", 0, "0-1 1:0-0"},
        {"(ab){2,3}", "abababab", 0, "0-6 1:4-6"},
        {"(ab){2,3}?", "abababab", 0, "0-4 1:2-4"},
        {"(ab){2,3}?$", "ababab", 0, "0-6 1:4-6"},
        {"(ab){2}", "ab", 0, "no match"},
        {"(ab){0}", "ab", 0, "0-0 1:-"},
        {"(a)*a", "aaa", 0, "0-3 1:1-2"},
        {"(?:a|ab)*c", "ababc", 0, "0-5"},
        {"((a)*b)*", "aabab", 0, "0-5 1:3-5 2:3-4"},
        {"(?>a+)*b", "aaab", 0, "0-4"},
        {"(?:a?){5}", "x", 0, "0-0"},
        {"(a|b)*?c", "abac", 0, "0-4 1:2-3"},
        {"(?(1)a|b)*", "bb", 0, "0-2"},
    });
}

// An atomic group gives nothing back: (?>a*)a fails on "aaa" because the inner star keeps all
// three letters. Captures made in a positive look-ahead remain, those in a negative one do not.
// Look-behind alternatives may differ in width, and each must end at the current position. A
// condition on a group that does not exist takes the "no" branch.
TEST(RegexMatch, AtomicGroupsAndLookAround) {
    check({
        {"(?>a*)a", "aaa", 0, "no match"},
        {"(?>a|ab)c", "abc", 0, "no match"},
        {"(?=b)b", "b", 0, "0-1"},
        {"a(?=b)", "ab", 0, "0-1"},
        {"a(?!b)", "abac", 0, "2-3"},
        {"(?=(a))a", "a", 0, "0-1 1:0-1"},
        {"(?!(a)b)a", "ac", 0, "0-1 1:-"},
        {"(?<=ab)c", "abc", 0, "2-3"},
        {"(?<=ab)c", "xbc", 0, "no match"},
        {"(?<=ab)c", "c", 0, "no match"},
        {"(?<!ab)c", "c", 0, "0-1"},
        {"(?<=a|bc)d", "bcd", 0, "2-3"},
        {"(?<!a|xb)c", "zac", 0, "no match"},
        {"(?<!a|xb)c", "zxbc", 0, "no match"},
        {"(?<!a|xb)c", "zbc", 0, "2-3"},
        {"(?<=a+)b", "aab", 0, "2-3"},
        {"a(?!)b", "ab", 0, "no match"},
        {"(?<!)a", "a", 0, "no match"},
        {"a(?=)b", "ab", 0, "0-2"},
        {"(?(?=a)ab|cd)", "cd", 0, "0-2"},
        {"(?(?!a)cd|ab)", "ab", 0, "0-2"},
        {"(?(?<=a)b|c)", "ab", 0, "1-2"},
        {"(?(?=(a))a|b)x", "ab", 0, "no match"},
        {"(?(?=(a))ab|b)", "ab", 0, "0-2 1:0-1"},
        {"(a)?(?(1)b|c)", "c", 0, "0-1 1:-"},
        {"(a)?(?(1)b)c", "c", 0, "0-1 1:-"},
        {"(?(2)a|b)", "b", 0, "0-1"},
        // The condition names a capturing group; hidden groups before it do not shift it,
        // also when the enclosing group is measured again for a back-reference.
        {"((?:x)(a)(?(2)b|c))\\1", "xabxab", 0, "0-6 1:0-3 2:1-2"},
        {"((?:x)(a)?(?(2)b|c))\\1", "xcxc", 0, "0-4 1:0-2 2:-"},
        {"((?:x)(a)(?(2)b|c))\\1", "xacxac", 0, "no match"},
    });
}

// If a look-behind saw only the text before the current position, $ would hold right after the a
// and the first row would give 1-1.
TEST(RegexMatch, LookBehindSeesTheRealEndOfTheSubject) {
    check({
        // Inside a look-behind the anchors and look-ahead look at the whole subject.
        {"(?<=a$)", "ab", 0, "no match"},
        {"(?<=a\\z)b", "ab", 0, "no match"},
        {"(?<=a\\b)b", "ab", 0, "no match"},
        {"(?<=a(?=b))b", "ab", 0, "1-2"},
        {"(?<=a(?=c))b", "ab", 0, "no match"},
        {"(?<=b$)", "ab", 0, "2-2"},
    });
}

// A recursion at the same position, as in (?:(?R))?a, must not loop; it adds nothing, so "aa"
// gives 0-1. In the capture row the outer a is 0-1, then the inner match takes "ab" and leaves
// group 1 at 1-2.
TEST(RegexMatch, Recursion) {
    check({
        {"a(?:(?R))?b", "aaabbb", 0, "0-6"},
        {"a(?:(?R))?b", "aabbb", 0, "0-4"},
        {"\\((?:[^()]|(?R))*\\)", "x(a(b)c)y", 0, "1-8"},
        {"(?:(?R))?a", "aa", 0, "0-1"},
        {"(?:(?R)x|y)", "yxx", 0, "0-1"},
        // The inner match's capture stays visible.
        {"(a)(?:(?R)|b)", "aab", 0, "0-3 1:1-2"},
    });
}

TEST(RegexMatch, MinimumWidthAndStartPositions) {
    regex::rpattern p("abc", 0);
    regex::match_results r;
    EXPECT_FALSE(p.match("ab", r));
    EXPECT_EQ(p.min_width(), 3u);
    regex::rpattern star("x*", 0);
    EXPECT_TRUE(star.match("", r));
    EXPECT_EQ(regex_test::outline(r), "0-0");
    for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED}) {
        // From the right, the last possible start wins, but an anchor can still push the match
        // back to offset 0, as the next row shows.
        EXPECT_EQ(run("a", "aXa", REGEX_FROM_RIGHT, mode), "2-3");
        EXPECT_EQ(run("^a", "aXa", REGEX_FROM_RIGHT, mode), "0-1");
        EXPECT_EQ(run(".*abc", "x\nabc", REGEX_DOT_ALL, mode), "0-5");
        EXPECT_EQ(run("(?i)hello", "say HeLLo", 0, mode), "4-9");
    }
    // The literal is longer than 255 characters. The failing subject has exactly 300 characters,
    // as many as the pattern needs, so only the z at index 255 can rule it out.
    const std::string prefix(300, 'q');
    regex::rpattern longp(prefix, 0);
    EXPECT_TRUE(longp.match("x" + prefix, r));
    EXPECT_EQ(r.rstart(), 1u);
    EXPECT_FALSE(longp.match(std::string(255, 'q') + "z" + std::string(44, 'q'), r));
}

} // namespace
