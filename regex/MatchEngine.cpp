// The match driver and the stack-based engine loop. The driver resets the
// group records, chooses the start positions (all, only the first, from the
// right, or those found by the literal search) and runs one attempt per
// position in the engine the pattern's mode selects. When the recursive engine
// reaches its native depth limit the whole search is run again in the
// stack-based engine; a search that exceeds its step budget ends "aborted".
#include "regex/GroupNodes.h"
#include "regex/HeteroStack.h"
#include "regex/PatternData.h"
#include "regex/RegexFlags.h"

#include <algorithm>

namespace regex::detail {

namespace {
// Native stack the recursive engine may use before it hands over.
constexpr std::size_t kRecursiveBudget = 512 * 1024;
// Native stack of nested stack-based runs (look-arounds, atomic groups,
// recursion) in one path before the search gives up.
constexpr std::size_t kNestedRunBudget = 512 * 1024;

bool prefers_recursion(const pattern_data& d) {
    if (d.mode == MATCH_RECURSIVE)
        return true;
    if (d.mode == MATCH_AUTO)
        return d.recursion_safe;
    return false;
}

bool attempt(const pattern_data& d, match_state& st, pos_t p) {
    if (st.stack != nullptr)
        return run_iterative(d.top, st, p);
    st.count_step();
    return d.top->match_chain(st, p);
}

bool search(const pattern_data& d, match_state& st, hetero_stack* stack) {
    st.stack = stack;
    st.top_node = d.top;
    st.native_budget = stack ? kNestedRunBudget : kRecursiveBudget;
    std::fill_n(st.results, st.group_count, group_record{});
    if (st.end < st.search_start)
        return false;
    const std::size_t length = static_cast<std::size_t>(st.end - st.search_start);
    if (length < d.min_width)
        return false;
    const pos_t last = st.end - d.min_width;

    if (d.flags & REGEX_FROM_RIGHT) {
        for (pos_t p = last;; --p) {
            if (attempt(d, st, p))
                return true;
            if (p == st.search_start)
                return false;
            st.no_empty_at_start = false;
        }
    }
    // A pattern that can only match at the first position needs no search.
    if (!d.try_all_positions)
        return attempt(d, st, st.search_start);
    if (d.finder != nullptr) {
        pos_t p = d.finder->find(st.search_start, st.end);
        while (p != st.end) {
            if (attempt(d, st, p))
                return true;
            if (!d.try_all_positions)
                return false;
            st.no_empty_at_start = false;
            p = d.finder->find(p + 1, st.end);
        }
        return false;
    }
    for (pos_t p = st.search_start;; ++p) {
        if (attempt(d, st, p))
            return true;
        if (!d.try_all_positions || p == last)
            return false;
        st.no_empty_at_start = false;
    }
}

} // namespace

bool run_iterative(const sub_expr* start, match_state& st, pos_t position) {
    if (st.native_stack_exhausted())
        throw match_aborted{};
    hetero_stack& stack = *st.stack;
    const stack_mark mark(stack);
    st.cursor = position;
    const sub_expr* current = start;
    if (!current->advance(st))
        return false;
    while (st.next != nullptr) {
        stack.push(current);
        current = st.next;
        st.count_step();
        bool ok = current->advance(st);
        while (!ok) {
            if (stack.mark() == mark.saved())
                return false;
            current = stack.pop<const sub_expr*>();
            ok = current->backtrack(st);
        }
    }
    return true;
}

match_outcome run_match(const pattern_data& d, match_state& st) {
    char base;
    st.native_base = reinterpret_cast<std::uintptr_t>(&base);
    // st.steps is what the caller's earlier searches of the same call spent:
    // the budget is one call's, however many matches it finds.
    st.step_limit = d.step_limit ? d.step_limit : UINT64_MAX;
    const bool no_empty = st.no_empty_at_start;
    try {
        bool found;
        if (prefers_recursion(d)) {
            try {
                found = search(d, st, nullptr);
            } catch (const depth_exceeded&) {
                st.no_empty_at_start = no_empty;
                hetero_stack stack;
                found = search(d, st, &stack);
            }
        } else {
            hetero_stack stack;
            found = search(d, st, &stack);
        }
        if (!found)
            std::fill_n(st.results, st.group_count, group_record{});
        st.stack = nullptr;
        return found ? match_outcome::matched : match_outcome::no_match;
    } catch (const match_aborted&) {
        std::fill_n(st.results, st.group_count, group_record{});
        st.stack = nullptr;
        return match_outcome::aborted;
    }
}

} // namespace regex::detail
