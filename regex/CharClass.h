// Byte classification and case mapping of the C locale, fixed at build time.
// The engine takes every byte as 0..255; only ASCII letters have two cases and
// no byte above 127 belongs to any class, whatever locale the process has set.
// A class mask is a union of classes: a byte is in a mask when it is in any.
#pragma once

#include <cstdint>

namespace regex::detail {

using class_mask_t = std::uint16_t;

enum char_class : class_mask_t {
    CLS_ALNUM = 0x001,
    CLS_ALPHA = 0x002,
    CLS_BLANK = 0x004,
    CLS_CNTRL = 0x008,
    CLS_DIGIT = 0x010,
    CLS_GRAPH = 0x020,
    CLS_LOWER = 0x040,
    CLS_PRINT = 0x080,
    CLS_PUNCT = 0x100,
    CLS_SPACE = 0x200,
    CLS_UPPER = 0x400,
    CLS_XDIGIT = 0x800,
};

// Classes of one byte as a mask.
class_mask_t classes_of(unsigned char c) noexcept;

inline bool in_class(unsigned char c, class_mask_t mask) noexcept { return (classes_of(c) & mask) != 0; }

inline unsigned char to_lower(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char to_upper(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline bool is_space(unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
inline bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

} // namespace regex::detail
