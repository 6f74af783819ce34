// The per-match state that the match driver hands to every node: the group
// records, the subject bounds, the stack-based engine's cursor and next node,
// and the guards that keep a match bounded (native call depth, step budget).
// Nodes only read the compiled pattern; everything a match changes is here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regex {
class hetero_stack;
}

namespace regex::detail {

using pos_t = const char*;

class sub_expr;

// One record per group, hidden groups included; index 0 is the whole match.
// A plain aggregate, so record buffers cost nothing until the driver resets
// the records it uses (group_record{} is the reset record).
struct group_record {
    pos_t first;
    pos_t second;
    bool matched;
    pos_t reserved_start; // start of the group's attempt in progress
    // Working fields of a quantifier that repeats this group.
    std::uint32_t iter_count;
    bool iterating;
    pos_t prev_iter_start;
    pos_t iter_start;
};

// A group's capture as saved while a branch is tried.
struct old_backref {
    pos_t first;
    pos_t second;
    bool matched;
};

// Thrown out of the recursive engine when its native depth limit is reached;
// the driver then runs the same search in the stack-based engine.
struct depth_exceeded {};
// Thrown when a match has used up its step budget or nests too deeply even for
// the stack-based engine; the search then reports "aborted".
struct match_aborted {};

struct match_state {
    group_record* results = nullptr;
    pos_t end = nullptr;          // where atoms stop (inside a look-behind: its position)
    pos_t subject_end = nullptr;  // end of the searched range; a look-behind leaves it alone
    pos_t cursor = nullptr;       // stack-based engine only
    std::uint32_t group_count = 0;
    const sub_expr* next = nullptr; // stack-based engine: node to advance next
    pos_t subject_begin = nullptr;  // lowest position assertions may inspect
    pos_t search_start = nullptr;
    const sub_expr* top_node = nullptr;
    hetero_stack* stack = nullptr;  // null: recursive engine
    bool no_empty_at_start = false;

    // Native stack in use is measured from where the search started; the
    // recursive engine hands over, the stack-based engine gives up, past it.
    std::uintptr_t native_base = 0;
    std::size_t native_budget = 0;
    std::uint64_t steps = 0;
    std::uint64_t step_limit = UINT64_MAX;

    bool native_stack_exhausted() const {
        char here;
        const auto now = reinterpret_cast<std::uintptr_t>(&here);
        return native_base > now && native_base - now > native_budget;
    }

    void count_step() {
        if (++steps > step_limit)
            throw match_aborted{};
    }
};

} // namespace regex::detail
