// Small helpers for the regex tests: run a pattern in one engine and describe
// the result as text ("no match", or "0-3 1:1-2 2:-" for the whole match and
// each group), so table rows stay one line each.
#pragma once

#include "regex/RPattern.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <pthread.h>
#include <string>

namespace regex_test {

// Runs fn on a thread whose native stack is `bytes` long, and waits for it.
template <class Fn>
void run_on_stack(std::size_t bytes, Fn fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<Fn*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

inline std::string outline(const regex::match_results& r) {
    if (!r.matched())
        return r.aborted() ? "aborted" : "no match";
    std::string s;
    for (std::size_t i = 0; i < r.cbackrefs(); ++i) {
        const regex::backref_tag& g = r.backref(i);
        if (i)
            s += ' ' + std::to_string(i) + ':';
        s += g.matched ? std::to_string(g.first) + "-" + std::to_string(g.second) : std::string("-");
    }
    return s;
}

inline std::string run(const std::string& pattern, const std::string& subject, std::uint32_t flags = 0,
                       std::uint32_t mode = regex::MATCH_RECURSIVE) {
    regex::rpattern p(pattern, flags, mode);
    regex::match_results r;
    p.match(subject, r);
    return outline(r);
}

inline std::string compile_error(const std::string& pattern, std::uint32_t flags = 0) {
    try {
        regex::rpattern p(pattern, flags);
    } catch (const regex::bad_regexpr& e) {
        return e.what();
    }
    return "";
}

inline std::string substitute(const std::string& pattern, const std::string& replacement, std::string subject,
                              std::uint32_t flags = regex::REGEX_ALL_MATCHES, std::uint32_t mode = regex::MATCH_RECURSIVE) {
    regex::rpattern p(pattern, replacement, flags, mode);
    regex::subst_results r;
    p.substitute(subject, r);
    return subject;
}

} // namespace regex_test
