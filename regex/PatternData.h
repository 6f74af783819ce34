// The data of one compiled pattern: the node graph in its arena, the group
// counts and hidden groups, the widths, the start-position rules, the literal
// finder and the parsed substitution. Built once by the compiler and the
// substitution parser, read-only afterwards; held by a pattern object through
// a pointer, so swapping two pattern objects never moves the nodes.
#pragma once

#include "regex/LiteralFinder.h"
#include "regex/Node.h"
#include "regex/NodeArena.h"

#include <cstdint>
#include <string>
#include <vector>

namespace regex::detail {

class match_group_base;

struct subst_piece {
    enum kind_t : std::uint8_t { literal, group, case_op };
    enum case_t : std::int32_t { upper_on, lower_on, all_off, upper_next, lower_next };
    kind_t kind;
    std::int32_t value;  // literal: offset; group: number, -1 before, -2 after; case_op: case_t
    std::uint32_t length; // literal only
};

struct pattern_data {
    node_arena arena;
    bool refers_to_groups = false;
    bool try_all_positions = true;
    bool recursion_safe = true;
    std::uint32_t group_count = 0;
    std::uint32_t visible_group_count = 0;
    std::uint32_t flags = 0;
    std::uint32_t mode = 0;
    std::uint32_t min_width = unbounded;
    std::uint32_t max_width = unbounded;
    std::string pattern;
    std::string substitution;
    std::vector<subst_piece> pieces;
    match_group_base* top = nullptr;
    std::vector<std::uint32_t> hidden;
    const literal_skip_finder* finder = nullptr;
    std::uint64_t step_limit = 0; // 0: no limit
};

// Compiles data.pattern into data; throws bad_regexpr.
void compile_pattern(pattern_data& data);
// Parses data.substitution into data.pieces; throws bad_regexpr.
void parse_substitution(pattern_data& data);
void expand_escapes(std::string& text);

enum class match_outcome { no_match, matched, aborted };

// Runs one search; the caller has filled results, group_count, end,
// subject_end, subject_begin, search_start and no_empty_at_start.
match_outcome run_match(const pattern_data& data, match_state& st);

} // namespace regex::detail
