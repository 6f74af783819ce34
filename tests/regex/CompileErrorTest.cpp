// Every pattern and substitution error, with its fixed message; a failed
// construction keeps nothing and fails the same way again.
#include "RegexTestSupport.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

namespace {

using namespace regex;
using regex_test::compile_error;

TEST(RegexCompileError, PatternErrorsCarryTheirMessages) {
    // The patterns are C++ literals, so "a\\c" is the three characters a\c. In "(?#a\\)b)c)" the
    // escaped parenthesis does not end the comment. The one after b does, which leaves the last
    // one without an opener.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"?a", "ill-formed regular expression"},
        {"a(?", "ill-formed regular expression"},
        {"a(?i", "ill-formed regular expression"},
        {"(?i-m-s)", "bad extension sequence"},
        {"(?Q)", "bad extension sequence"},
        {"(?Ra)", "bad extension sequence"},
        {"(?(0)a)", "bad extension sequence"},
        {"(?(a)b)", "bad extension sequence"},
        {"(?#abc", "Expecting end of comment"},
        {"(?(1)a|b|c)", "Too many alternates in conditional subexpression"},
        {"a)", "mismatched parenthesis"},
        {"(a", "mismatched parenthesis"},
        {"(?=a", "mismatched parenthesis"},
        {"(?#a\\)b)c)", "mismatched parenthesis"},
        {"a\\c", "incomplete escape sequence \\c"},
        {"a\\E", "quotemeta turned off, but was never turned on"},
        {"*a", "quantifier not expected"},
        {"a|*", "quantifier not expected"},
        {"(*)", "quantifier not expected"},
        {"a**", "quantifier not expected"},
        {"^*", "quantifier not expected"},
        {"(?=a)*", "quantifier not expected"},
        {"\\Qab\\E*", "quantifier not expected"},
        {"(?:)*", "quantifier not expected"},
        {"(?R)*", "quantifier not expected"},
        {"a{2,1}", "Can't do {n, m} with n > m"},
        {"[abc", "expecting end of character set"},
        {"[a\\", "expecting end of character set"},
        {"[\\x", "expecting end of character set"},
        {"[z-a]", "invalid range specified in character set"},
        {"(a)\\2", "reference to nonexistent group"},
        {"(a)(b)\\3", "reference to nonexistent group"},
        {"(?:a)\\1", "reference to nonexistent group"},
        // Every alternative is measured, so a reference in a later one is checked too.
        {"x*|\\5", "reference to nonexistent group"},
        {"(?:.*|a\\3)(b)", "reference to nonexistent group"},
        {"(?=.*|\\4)", "reference to nonexistent group"},
        {"(a){0}\\2", "reference to nonexistent group"},
    };
    for (const auto& [pattern, message] : table) {
        EXPECT_EQ(compile_error(pattern), message) << pattern;
        // Compiling the same text again shows that the first failure left nothing behind that
        // changes the second result.
        EXPECT_EQ(compile_error(pattern), message) << pattern << " (second time)";
    }
}

TEST(RegexCompileError, ErrorIsAnInvalidArgument) {
    try {
        // Catching the base class pins that callers who know only std::invalid_argument still get
        // the message. An exception of another type would leave the test body and fail it.
        rpattern p("(", "", REGEX_IGNORE_CASE | REGEX_ALL_MATCHES, MATCH_RECURSIVE);
        FAIL() << "compiled";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "mismatched parenthesis");
    }
}

TEST(RegexCompileError, SubstitutionErrors) {
    // Returns the message of the failed construction, or an empty string if it succeeded. A
    // pattern error would be caught here as well, so the patterns passed in must be valid for the
    // message to speak of the substitution.
    auto subst_error = [](const std::string& pattern, const std::string& subst) -> std::string {
        try {
            rpattern p(pattern, subst, 0);
        } catch (const bad_regexpr& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(subst_error("a", "$1"), "invalid backreference in substitution");
    EXPECT_EQ(subst_error("(a)(b)", "$3"), "invalid backreference in substitution");
    // Groups count from 1, so $0 is refused although the pattern has a group. The whole match is
    // written $&, as the accepted string in the last check shows.
    EXPECT_EQ(subst_error("(a)", "$0"), "invalid backreference in substitution");
    EXPECT_EQ(subst_error("(a)", "$x"), "invalid backreference in substitution");
    EXPECT_EQ(subst_error("(a)", "x$"), "invalid backreference in substitution");
    EXPECT_EQ(subst_error("(a)", "x\\"), "expecting escape sequence in substitution string");
    EXPECT_EQ(subst_error("(a)", "$1$&$'$`"), "");
}

TEST(RegexCompileError, RecompileAndReplaceSubstitutionKeepTheOldPatternOnError) {
    rpattern p("a(b)", "<$1>", REGEX_ALL_MATCHES);
    // The failed call passes flags 0 and an empty substitution. The two replacements below prove
    // that neither took effect: "xabab" matches at offsets 1 and 3, and both become "<b>".
    EXPECT_THROW(p.recompile("(", "", 0), bad_regexpr);
    // The kept pattern has one group, so $2 is checked against it and refused, and "<$1>" stays in
    // force.
    EXPECT_THROW(p.replace_substitution("$2"), bad_regexpr);
    std::string s = "xabab";
    subst_results r;
    EXPECT_EQ(p.substitute(s, r), 2u);
    EXPECT_EQ(s, "x<b><b>");
    // Swaps the substitution alone. "ab" still matches a(b) as a whole, and $& puts it between the
    // brackets.
    p.replace_substitution("[$&]");
    s = "ab";
    p.substitute(s, r);
    EXPECT_EQ(s, "[ab]");
    // A successful recompile replaces pattern and substitution together. In "abba" the run "bb" is
    // one match, so a single dash appears.
    p.recompile("b+", "-", REGEX_ALL_MATCHES);
    s = "abba";
    p.substitute(s, r);
    EXPECT_EQ(s, "a-a");
}

// The stack of the service's thread. In a sanitizer build one nesting level
// takes about 9.7 KB, several times its usual size, so the compiler gets a
// larger stack there.
constexpr std::size_t kThreadStack = kavrin::test::kSanitizerBuild ? 32u << 20 : 8u << 20;

TEST(RegexCompileError, DeepNestingIsRefusedNotCrashed) {
    // The stack size is set explicitly so the result does not depend on the calling thread's
    // stack. At 9.7 KB a level, 100000 levels would need nearly 1 GB, so the refusal must come
    // long before the full depth is reached, while 200 levels take about 2 MB and fit.
    regex_test::run_on_stack(kThreadStack, [] {
        const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
        EXPECT_EQ(compile_error(deep), "regular expression nested too deeply");
        // The accepted counterpart keeps the limit from being set so low that ordinary nesting
        // fails. The empty string means the pattern compiled.
        const std::string fine = std::string(200, '(') + "a" + std::string(200, ')');
        EXPECT_EQ(compile_error(fine), "");
    });
}

} // namespace
