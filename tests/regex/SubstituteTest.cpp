// Substitution texts (group references, case operators, escapes) and the
// substitute operation: first or every match, empty matches, search ranges,
// the results it leaves, and in-place work without a private copy.
#include "RegexTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace regex;
using regex_test::substitute;

TEST(RegexSubstitute, SubstitutionTexts) {
    struct row {
        const char* pattern;
        const char* replacement;
        const char* subject;
        std::uint32_t flags;
        const char* expected;
    };
    const row rows[] = {
        {"(\\w+)-(\\w+)", "$2 $1", "left-right", 0, "right left"},
        {"(a)(b)", "$12", "ab", 0, "a2"},
        {"a", "$&$&", "banana", REGEX_ALL_MATCHES, "baanaanaa"},
        {"n", "[$`|$']", "xna", 0, "x[x|a]a"},
        {"b", "\\$1\\\\", "abc", 0, "a$1\\c"},
        {"b", "\\x\\1", "abc", 0, "ax1c"},
        {"b", "\\Q$1\\E", "abc", 0, "a$1c"},
        {"(\\w+)-(\\w+)", "\\U$1\\E-$2", "ab-cd", 0, "AB-cd"},
        {"(\\w+)", "\\u\\L$1", "hELLO", 0, "Hello"},
        {"(x*)y", "\\u$1z", "y", 0, "z"},
        {"a", "", "banana", REGEX_ALL_MATCHES, "bnn"},
        {"a", "\\U", "banana", REGEX_ALL_MATCHES, "bnn"},
        {"a", "\\t", "a", REGEX_EXPAND_ESCAPES, "\t"},
        {"a", "\\t", "a", 0, "t"},
        {"a", "\\\\\\\\", "a", REGEX_EXPAND_ESCAPES, "\\"},
        {"a", "\\\\", "a", REGEX_EXPAND_ESCAPES, "\\"},
        {"a", "\\\\", "a", 0, "\\"},
    };
    for (const row& r : rows)
        EXPECT_EQ(substitute(r.pattern, r.replacement, r.subject, r.flags), r.expected)
            << r.pattern << " -> " << r.replacement;
}

// Both engines must agree on where empty matches count, so each case runs once per mode.
TEST(RegexSubstitute, EveryMatchLeftToRightWithTheEmptyMatchRule) {
    for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED}) {
        rpattern p("x*", "", REGEX_ALL_MATCHES, mode);
        std::string s = "axb";
        subst_results r;
        // The four matches are the empty one at 0, "x" at 1, an empty one at 2 right after it, and
        // an empty one at the end, 3.
        EXPECT_EQ(p.substitute(s, r), 4u);
        EXPECT_EQ(s, "ab");

        // An empty pattern matches before each character and once at the end, hence four matches
        // in three characters.
        rpattern empty("", "", REGEX_ALL_MATCHES, mode);
        s = "abc";
        EXPECT_EQ(empty.substitute(s, r), 4u);
        EXPECT_EQ(s, "abc");

        rpattern first("a", "-", 0, mode);
        s = "aaa";
        EXPECT_EQ(first.substitute(s, r), 1u);
        EXPECT_EQ(s, "-aa");
        // The results object still holds the previous match here; a call that finds nothing must
        // clear it.
        s = "bbb";
        EXPECT_EQ(first.substitute(s, r), 0u);
        EXPECT_EQ(r.cbackrefs(), 0u);

        // Removing the first "a" must not make the next one count as the start of the subject, or
        // the whole string would go.
        EXPECT_EQ(substitute("^a", "", "aaa", REGEX_ALL_MATCHES, mode), "aa");
        EXPECT_EQ(substitute("a*", "-", "baaac", REGEX_ALL_MATCHES, mode), "-b--c-");
    }
}

TEST(RegexSubstitute, SearchRangeLimitsWhatIsSearchedAndChanged) {
    rpattern p("^.", "X", REGEX_ALL_MATCHES);
    std::string s = "abcdefg";
    subst_results r;
    // The last two arguments are a start and a length, so 3 and 2 cover "de". The caret holds at
    // the start of the range, and only there.
    EXPECT_EQ(p.substitute(s, r, 3, 2), 1u);
    EXPECT_EQ(s, "abcXefg");
    rpattern any(".", "X", REGEX_ALL_MATCHES);
    s = "abcdefg";
    EXPECT_EQ(any.substitute(s, r, 3, 2), 2u);
    EXPECT_EQ(s, "abcXXfg");
    // $' and $` reach beyond the range.
    rpattern around("d", "[$`|$']", 0);
    s = "abcdefg";
    around.substitute(s, r, 3, 2);
    EXPECT_EQ(s, "abc[abc|efg]efg");
    // A position past the end finds nothing and changes nothing.
    s = "abc";
    // Start 10 lies beyond the three characters.
    EXPECT_EQ(any.substitute(s, r, 10), 0u);
    EXPECT_EQ(s, "abc");
    match_results m;
    // Start 4 is past the end; 2 still has "c" to match; 3 is the end itself, a valid position
    // where the dot finds no character.
    EXPECT_FALSE(any.match("abc", m, 4));
    EXPECT_TRUE(any.match("abc", m, 2));
    EXPECT_FALSE(any.match("abc", m, 3));
}

TEST(RegexSubstitute, TheEndOfTheRangeIsTheEndOfTheSubject) {
    // Searching "de" of "abcdefg": every end assertion and a look-ahead see
    // the range end as the subject's end, in both engines, also inside a
    // look-behind.
    struct Case {
        const char* pattern;
        const char* want;
    };
    // An X after the "e" marks an empty match at offset 5, the range end. The last row stays
    // unchanged because the "f" its look-ahead needs lies outside the range.
    const Case cases[] = {
        {"e$", "abcdXfg"},      {"e\\z", "abcdXfg"},     {"e\\Z", "abcdXfg"},   {"e\\b", "abcdXfg"},
        {"e(?!.)", "abcdXfg"},  {"(?<=e$)", "abcdeXfg"}, {"d(?=e$)", "abcXefg"}, {"$", "abcdeXfg"},
        {"(?m)e$", "abcdXfg"},  {"e(?=f)", "abcdefg"},
    };
    for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED}) {
        for (const Case& c : cases) {
            rpattern p(c.pattern, "X", REGEX_ALL_MATCHES, mode);
            std::string s = "abcdefg";
            subst_results r;
            p.substitute(s, r, 3, 2);
            EXPECT_EQ(s, c.want) << c.pattern << " mode " << mode;
        }
        rpattern p("de$", 0, mode);
        match_results m;
        EXPECT_TRUE(p.match("abcdefg", m, 3, 2)) << mode;
        // A length of 3 takes in "def", so "e" is no longer last and the dollar fails.
        EXPECT_FALSE(p.match("abcdefg", m, 3, 3)) << mode;
    }
}

TEST(RegexSubstitute, AddressFilterCallRemovesEveryMatchIgnoringCase) {
    // What the recipient-address filter does: flags 3, mode 0, empty substitution.
    rpattern p("A", "", REGEX_IGNORE_CASE | REGEX_ALL_MATCHES, MATCH_RECURSIVE);
    std::string s = "bAnana";
    subst_results r;
    EXPECT_EQ(p.substitute(s, r, 0, std::string::npos), 3u);
    EXPECT_EQ(s, "bnn");
    // Without a keep flag only the last match's groups remain, here just the whole match. Its
    // start, 5, counts in the original "bAnana", as the changed string has only three characters.
    ASSERT_EQ(r.cbackrefs(), 1u);
    EXPECT_EQ(r.backup(), "bAnana");
    EXPECT_EQ(r.backref_str(0), "a");
    EXPECT_EQ(r.rstart(0), 5u);

    rpattern start("^x-", "", 3, 0);
    std::string addr = "X-Original@Example.com";
    // The cast gives the same value as std::string::npos: search to the end.
    start.substitute(addr, r, 0, static_cast<std::size_t>(-1));
    EXPECT_EQ(addr, "Original@Example.com");
    rpattern end("@old\\.example$", "", 3, 0);
    std::string old = "joe@OLD.example";
    end.substitute(old, r, 0, static_cast<std::size_t>(-1));
    EXPECT_EQ(old, "joe");
}

TEST(RegexSubstitute, ResultsKeptPerFlag) {
    std::string s = "a1b2c3";
    subst_results r;
    rpattern whole("([a-z])(\\d)", "<$2>", REGEX_ALL_MATCHES | REGEX_KEEP_WHOLE_MATCHES);
    EXPECT_EQ(whole.substitute(s, r), 3u);
    EXPECT_EQ(s, "<1><2><3>");
    ASSERT_EQ(r.cbackrefs(), 3u);
    EXPECT_EQ(r.backref_str(1), "b2");
    EXPECT_EQ(r.rstart(2), 4u);

    s = "a1b2";
    rpattern all("([a-z])(\\d)", "", REGEX_ALL_MATCHES | REGEX_KEEP_ALL_GROUPS);
    all.substitute(s, r);
    // Two matches with three entries each, the whole match and its two groups, make six. Entry 4
    // is therefore group 1 of the second match.
    EXPECT_EQ(r.cbackrefs(), 6u);
    EXPECT_EQ(r.backref_str(4), "b");

    s = "a1b2";
    rpattern last("([a-z])(\\d)", "", REGEX_ALL_MATCHES);
    last.substitute(s, r);
    ASSERT_EQ(r.cbackrefs(), 3u);
    EXPECT_EQ(r.backref_str(0), "b2");
    // Valid entries are 0 to 2, so 3 is the first index out of range.
    EXPECT_THROW(r.group_length(3), std::out_of_range);

    // Without references and with REGEX_DROP_GROUPS the string changes in place
    // and the results hold nothing, not even a view of the changed string.
    s = "a1b2c3";
    rpattern drop("\\d", "--", REGEX_ALL_MATCHES | REGEX_DROP_GROUPS);
    EXPECT_EQ(drop.substitute(s, r), 3u);
    EXPECT_EQ(s, "a--b--c--");
    EXPECT_EQ(r.cbackrefs(), 0u);
    EXPECT_TRUE(r.subject().empty());
}

TEST(RegexSubstitute, ResultsStayValidAfterCopyAndAfterTheSubjectGrows) {
    std::string s = "ab";
    subst_results r;
    {
        // The inner scope destroys the pattern before the results are read, so they must not
        // depend on it.
        rpattern grow("(b)", "$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1$1", REGEX_ALL_MATCHES);
        grow.substitute(s, r);
    }
    // The "a" stays and "b" becomes thirty copies of itself: 1 + 30.
    EXPECT_EQ(s.size(), 31u);
    subst_results copy = r;
    // Resetting the source shows that the copy does not lean on it.
    r = subst_results();
    EXPECT_EQ(copy.backref_str(1), "b");
    subst_results moved = std::move(copy);
    EXPECT_EQ(moved.backref_str(0), "b");
    // In place, the matching continues in the changed string after each insertion.
    std::string big = "x";
    rpattern dup("x", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                 REGEX_ALL_MATCHES | REGEX_DROP_GROUPS);
    // Each round multiplies the length by 69: 1, 69, 4761, 328509. Inserted text must not be
    // searched again in the same call, or the substitution would keep feeding itself.
    for (int i = 0; i < 3; ++i)
        dup.substitute(big, r);
    EXPECT_EQ(big.size(), 69u * 69u * 69u);
}

} // namespace
