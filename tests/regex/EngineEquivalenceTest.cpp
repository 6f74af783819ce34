// The two engines give the same match and the same groups, also for what the
// perl comparison leaves out: recursion, nested quantified groups over longer
// subjects, variable-width look-behind with captures.
#include "RegexTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace regex;

// The seed is fixed, so a failure can be reproduced with the same standard library.
TEST(RegexEngines, SameResultsOnRandomPatternsWithRecursion) {
    std::mt19937 rng(4711);
    auto pick = [&](unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); };
    static const char* const pieces[] = {
        "a",        "b",      "(a|b)",   "(?:ab|a)", "(?R)",     "(?:(?R))?", "c*",       "(b+?)",
        "(?>a+)",   "(?=a)",  "(?!b)",   "(?<=a|bb)", "(?<!b)",  "(a)?",      "(?(1)b|c)", "\\1?",
        "((a)|b)*", "(a?){2}", "[ab]{1,3}?", ".",    "$",        "^",         "\\b",      "(?<=(a|ab))",
    };
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string pattern;
        const unsigned n = 1 + pick(5);
        bool has_group = false;
        for (unsigned k = 0; k < n; ++k) {
            std::string piece = pieces[pick(24)];
            // A piece that refers to group 1 becomes "(a)" while no parenthesis has been seen yet.
            // has_group looks only for '(' in the text, so "(?:ab|a)" sets it too.
            if ((piece.find("\\1") != std::string::npos || piece.find("(?(1)") != std::string::npos) && !has_group)
                piece = "(a)";
            has_group = has_group || piece.find('(') != std::string::npos;
            pattern += piece;
        }
        if (pick(3) == 0)
            pattern += "|" + std::string(pieces[pick(24)]);
        std::string subject;
        // Lengths run from 0 to 13, so the empty subject is covered too.
        const unsigned len = pick(14);
        for (unsigned k = 0; k < len; ++k)
            subject.push_back("abc"[pick(3)]);
        std::string recursive;
        std::string stacked;
        // A pattern the compiler rejects throws from the first run and is skipped. The
        // substitutions below need no handler, as they are reached only once both modes have
        // compiled the same pattern.
        try {
            recursive = regex_test::run(pattern, subject, 0, MATCH_RECURSIVE);
            stacked = regex_test::run(pattern, subject, 0, MATCH_STACKED);
        } catch (const bad_regexpr&) {
            continue;
        }
        ++compared;
        // The strings compared hold the offsets of every group, so a differing capture fails even
        // where the whole match agrees.
        EXPECT_EQ(recursive, stacked) << "/" << pattern << "/ on \"" << subject << "\"";
        const std::string sub_r = regex_test::substitute(pattern, "<$&>", subject, REGEX_ALL_MATCHES, MATCH_RECURSIVE);
        const std::string sub_s = regex_test::substitute(pattern, "<$&>", subject, REGEX_ALL_MATCHES, MATCH_STACKED);
        EXPECT_EQ(sub_r, sub_s) << "/" << pattern << "/ on \"" << subject << "\"";
    }
    // Rejected patterns leave no trace above, so this bound stops the test from passing when
    // nearly everything was skipped.
    EXPECT_GT(compared, 1000);
}

} // namespace
