// sub_expr: the interface every element of a compiled pattern implements for
// both engines. The recursive engine calls match_chain, which matches the node
// and then the rest of the pattern; the stack-based engine calls advance and,
// when what follows failed, backtrack. A node that answers false has undone
// everything it changed. Nodes live in the pattern's arena and are read-only
// while matching; width and first-character queries run once, at compile time.
#pragma once

#include "regex/MatchState.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace regex::detail {

class node_arena;
class match_group_base;

inline constexpr std::uint32_t unbounded = 0xFFFFFFFFu;

struct width_info {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

inline std::uint32_t width_add(std::uint32_t a, std::uint32_t b) {
    if (a == unbounded || b == unbounded)
        return unbounded;
    const std::uint64_t s = std::uint64_t(a) + b;
    return s >= unbounded ? unbounded : static_cast<std::uint32_t>(s);
}
inline width_info operator+(width_info a, width_info b) { return {width_add(a.min, b.min), width_add(a.max, b.max)}; }
// Products saturate at unbounded instead of wrapping.
inline std::uint32_t width_product(std::uint32_t a, std::uint32_t b) {
    if (a == 0 || b == 0)
        return 0;
    if (a == unbounded || b == unbounded)
        return unbounded;
    const std::uint64_t p = std::uint64_t(a) * b;
    return p >= unbounded ? unbounded : static_cast<std::uint32_t>(p);
}

struct width_context {
    std::vector<match_group_base*>& groups; // by internal group number
    const std::vector<std::uint32_t>& hidden;
};

// What can be known of the first character a node matches.
struct first_char_info {
    std::bitset<256> chars;
    bool is_literal = false;
    const char* literal_begin = nullptr;
    const char* literal_end = nullptr;
    const char* other_case_begin = nullptr; // case-insensitive literal: lower-case form
};

class sub_expr {
public:
    sub_expr() = default;
    sub_expr(const sub_expr&) = delete;
    sub_expr& operator=(const sub_expr&) = delete;
    virtual ~sub_expr() = default;

    // Recursive engine.
    virtual bool match_chain(match_state& st, pos_t p) const;
    // Stack-based engine.
    virtual bool advance(match_state& st) const;
    virtual bool backtrack(match_state& st) const;
    // One instance of the node, moving p past it.
    virtual bool match_single(match_state& st, pos_t& p) const;

    virtual bool is_zero_width() const { return false; }
    virtual width_info compute_width(width_context& ctx) = 0;
    virtual bool peek_first_chars(first_char_info& info) const;
    virtual sub_expr* make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena);
    virtual void record_group_range(std::uint32_t /*first*/, std::uint32_t /*count*/) {}
    virtual sub_expr* end_node() { return nullptr; }

    sub_expr* next = nullptr;
};

// Every call from one node to the rest of the pattern in the recursive engine
// goes through here, so native depth and work stay bounded.
inline bool call_chain(const sub_expr* n, match_state& st, pos_t p) {
    if (st.native_stack_exhausted())
        throw depth_exceeded{};
    st.count_step();
    return n->match_chain(st, p);
}

// First characters of what follows a zero-width node: the first node of the
// chain that consumes anything decides.
inline bool peek_after(const sub_expr* n, first_char_info& info) {
    while (n != nullptr && n->is_zero_width())
        n = n->next;
    return n != nullptr && n->peek_first_chars(info);
}

// Width of a chain of nodes up to its end (a node whose next is null).
width_info chain_width(sub_expr* n, width_context& ctx);

// Runs the stack-based engine from start at position; nested runs share the stack.
bool run_iterative(const sub_expr* start, match_state& st, pos_t position);

} // namespace regex::detail
