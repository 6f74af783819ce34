// Pattern flags and match modes of the regular-expression engine.
// Flags are bits of one 32-bit word passed when a pattern is built; the mode
// picks the engine: the recursive one, the one driven by an explicit
// backtracking stack, or the recursive one when the pattern is marked safe.
#pragma once

#include <cstdint>

namespace regex {

enum REGEX_FLAGS : std::uint32_t {
    NOFLAGS = 0x0,
    REGEX_IGNORE_CASE = 0x1,
    REGEX_ALL_MATCHES = 0x2,
    REGEX_MULTI_LINE = 0x4,
    REGEX_DOT_ALL = 0x8,
    REGEX_FROM_RIGHT = 0x10,
    REGEX_DROP_GROUPS = 0x20,
    REGEX_KEEP_WHOLE_MATCHES = 0x40,
    REGEX_KEEP_ALL_GROUPS = 0x80,
    REGEX_EXPAND_ESCAPES = 0x100,
    REGEX_EXTENDED_SYNTAX = 0x200,
};

enum REGEX_MODE : std::uint32_t {
    MATCH_RECURSIVE = 0,
    MATCH_STACKED = 1,
    MATCH_AUTO = 2,
};

} // namespace regex
