// basic_charset: the byte set behind bracket expressions and the six class
// escapes. Literal bytes, ranges and positive classes are resolved into a
// 256-bit map while the set is built, case folding included, so membership is
// one bit test; only negated class names ([:^alpha:]) stay as a list of masks.
// The static \w \d \s \W \D \S sets are built once and shared by all patterns.
#pragma once

#include "regex/CharClass.h"

#include <array>
#include <cstdint>
#include <vector>

namespace regex::detail {

class basic_charset {
public:
    void clear();
    void add_char(unsigned char c, bool fold);
    // Throws bad_regexpr "invalid range specified in character set" when low > high.
    void add_range(unsigned char low, unsigned char high, bool fold);
    void add_class(class_mask_t mask) { m_class_mask |= mask; }
    void add_negated_class(class_mask_t mask) { m_negated_classes.push_back(mask); }
    void set_negated(bool negated) { m_negated = negated; }
    void merge_from(const basic_charset& other);
    // Finishes the set: folds the collected classes into the map.
    void optimize();
    void init_class(bool negated, class_mask_t mask, const char* extra);

    bool contains(unsigned char c) const noexcept {
        bool in = (m_map[c >> 5] >> (c & 31)) & 1u;
        if (!in && !m_map_only) {
            for (class_mask_t m : m_negated_classes) {
                if (!in_class(c, m)) {
                    in = true;
                    break;
                }
            }
        }
        return in != m_negated;
    }

private:
    void set_bit(unsigned char c) { m_map[c >> 5] |= 1u << (c & 31); }

    bool m_negated = false;
    bool m_map_only = false;
    std::array<std::uint32_t, 8> m_map{};
    class_mask_t m_class_mask = 0;
    std::vector<class_mask_t> m_negated_classes;
};

// The six process-wide sets of the class escapes.
struct intrinsic_charsets {
    static const basic_charset& word_set();
    static const basic_charset& digit_set();
    static const basic_charset& space_set();
    static const basic_charset& not_word_set();
    static const basic_charset& not_digit_set();
    static const basic_charset& not_space_set();
};

} // namespace regex::detail
