// Bounded matching: long subjects that would nest the recursive engine too
// deeply are matched by the stack-based engine instead; recursion nested
// beyond what either engine allows and runaway backtracking end as "aborted"
// within a step budget; neither ever overflows the native stack.
#include "RegexTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace regex;

// Runs fn on a thread with a small native stack, as a worst case for the
// recursive engine.
template <class Fn>
void on_small_stack(Fn fn) {
    regex_test::run_on_stack(2 * 1024 * 1024, fn);
}

TEST(RegexRobustness, LongSubjectFallsBackToTheStackBasedEngine) {
    const std::string subject = std::string(200000, 'a') + "c";
    on_small_stack([&] {
        for (const char* pattern : {"(a|b)*c", "(?:a|b)*?c", "(a)*c", "((a)|b)+c", "(?:(?>a)|b)*c"}) {
            rpattern p(pattern, 0, MATCH_RECURSIVE);
            match_results r;
            EXPECT_TRUE(p.match(subject, r)) << pattern;
            EXPECT_EQ(r.rlength(0), subject.size()) << pattern;
        }
        rpattern none("(a|b)*d", 0, MATCH_RECURSIVE);
        match_results r;
        none.set_step_limit(5000000);
        EXPECT_FALSE(none.match(std::string(20000, 'a'), r));
    });
}

TEST(RegexRobustness, DeepRecursionEndsAbortedAndShallowRecursionMatches) {
    on_small_stack([] {
        for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED, MATCH_AUTO}) {
            rpattern p("a(?:(?R))?b", 0, mode);
            match_results r;
            const std::string shallow = std::string(300, 'a') + std::string(300, 'b');
            EXPECT_TRUE(p.match(shallow, r)) << mode;
            EXPECT_EQ(r.rlength(0), 600u);
            const std::string deep = std::string(50000, 'a') + std::string(50000, 'b');
            EXPECT_FALSE(p.match(deep, r)) << mode;
            EXPECT_TRUE(r.aborted()) << mode;
        }
    });
}

TEST(RegexRobustness, StepBudgetEndsARunawayMatch) {
    const std::string subject(28, 'a');
    for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED}) {
        rpattern p("(a*)*b", 0, mode);
        p.set_step_limit(200000);
        match_results r;
        EXPECT_FALSE(p.match(subject, r));
        EXPECT_TRUE(r.aborted()) << "the step budget ended the match";
        // The same pattern still works on an easy subject.
        EXPECT_TRUE(p.match("aab", r));
        EXPECT_FALSE(r.aborted());

        rpattern s("(a*)*b", "", REGEX_ALL_MATCHES, mode);
        s.set_step_limit(100000);
        std::string text = "ab" + subject;
        subst_results sr;
        EXPECT_EQ(s.substitute(text, sr), 1u);
        EXPECT_TRUE(sr.aborted());
        EXPECT_EQ(text, subject);
    }
}

TEST(RegexRobustness, OneStepBudgetCoversAWholeGlobalSubstitution) {
    // Every match is cheap, but there is one at every position: the budget
    // is the call's, so a long subject ends the substitution early.
    const std::string subject(100000, 'a');
    for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED}) {
        rpattern s("a", "", REGEX_ALL_MATCHES, mode);
        s.set_step_limit(1000);
        std::string text = subject;
        subst_results sr;
        const std::uint32_t count = s.substitute(text, sr);
        EXPECT_TRUE(sr.aborted()) << mode;
        EXPECT_GT(count, 0u) << mode;
        EXPECT_LE(count, 1000u) << mode;
        EXPECT_EQ(text.size(), subject.size() - count) << mode;
        // The next call has a budget of its own.
        std::string small(10, 'a');
        EXPECT_EQ(s.substitute(small, sr), 10u) << mode;
        EXPECT_FALSE(sr.aborted()) << mode;
        EXPECT_EQ(small, "");
    }
}

TEST(RegexRobustness, ModeAutoPrefersTheStackForRiskyPatterns) {
    EXPECT_TRUE(rpattern("(ab){1,16}", 0, MATCH_AUTO).prefers_recursion());
    EXPECT_FALSE(rpattern("(ab){1,17}", 0, MATCH_AUTO).prefers_recursion());
    EXPECT_FALSE(rpattern("(ab)*", 0, MATCH_AUTO).prefers_recursion());
    EXPECT_FALSE(rpattern("a(?R)", 0, MATCH_AUTO).prefers_recursion());
    EXPECT_TRUE(rpattern("a*b+", 0, MATCH_AUTO).prefers_recursion());
    EXPECT_TRUE(rpattern("(ab)*", 0, MATCH_RECURSIVE).prefers_recursion());
    EXPECT_FALSE(rpattern("a", 0, MATCH_STACKED).prefers_recursion());
    EXPECT_FALSE(rpattern("a", 0, 7).prefers_recursion());
}

TEST(RegexRobustness, SearchAfterAFailedRecursionReportsNoMatch) {
    // The inner match of a recursion completes the whole-match record; when the
    // attempt around it then fails, the search still reports no match.
    for (std::uint32_t mode : {MATCH_RECURSIVE, MATCH_STACKED}) {
        // At 0 the recursion's inner match "ab" succeeds (its \1 reads the outer
        // capture), then c is missing; no attempt matches as a whole.
        rpattern p("\\1b|(a)(?R)c", 0, mode);
        match_results r;
        EXPECT_FALSE(p.match("aab", r)) << mode;
        EXPECT_FALSE(r.matched());
        EXPECT_TRUE(p.match("aabc", r));
        EXPECT_EQ(regex_test::outline(r), "0-4 1:0-1");
    }
}

} // namespace
