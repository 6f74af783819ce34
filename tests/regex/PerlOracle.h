// Runs a batch of regular-expression cases through the installed perl and
// returns what perl found, so the engine can be compared with it. Each case
// is (pattern, flags, subject); perl reports match or not, the offsets of the
// match and of every group, and the result and count of a global s/// that
// wraps each match in <>. One perl process serves the whole batch.
#pragma once

#include <string>
#include <vector>

namespace regex_test {

struct oracle_case {
    std::string pattern;
    std::string flags; // perl modifier letters: i m s x
    std::string subject;
};

struct oracle_result {
    bool compiled = false;
    bool matched = false;
    // Pairs of offsets; -1 for a group that did not take part.
    std::vector<long> offsets;
    std::string substituted;
    long count = 0;
};

// Empty when perl could not be run.
std::vector<oracle_result> run_perl(const std::vector<oracle_case>& cases);

bool perl_available();

} // namespace regex_test
