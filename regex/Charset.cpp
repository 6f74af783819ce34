/*
 * Builds byte sets in two stages: bytes and ranges go straight into the bit map, while class masks
 * are collected until optimize turns them into bits. Membership tests do not read the collected
 * mask, so optimize has to follow the last addition. The class escape sets go through init_class,
 * which runs the whole sequence, and are created on first use.
 */
#include "regex/Charset.h"

#include "regex/RegexError.h"

namespace regex::detail {

void basic_charset::clear() {
    m_negated = false;
    m_map_only = false;
    m_map.fill(0);
    m_class_mask = 0;
    m_negated_classes.clear();
}

// Folding sets both cases, so 'k' also admits 'K'; for a non-letter both calls set the same bit.
void basic_charset::add_char(unsigned char c, bool fold) {
    if (fold) {
        set_bit(to_lower(c));
        set_bit(to_upper(c));
    } else {
        set_bit(c);
    }
}

void basic_charset::add_range(unsigned char low, unsigned char high, bool fold) {
    if (low > high)
        throw bad_regexpr("invalid range specified in character set");
    // The counter is wider than a byte: with high at 255 an unsigned char would wrap to 0 and the
    // loop would not end.
    for (unsigned v = low; v <= high; ++v)
        add_char(static_cast<unsigned char>(v), fold);
}

void basic_charset::merge_from(const basic_charset& other) {
    if (!other.m_negated) {
        for (std::size_t i = 0; i < m_map.size(); ++i)
            m_map[i] |= other.m_map[i];
        m_class_mask |= other.m_class_mask;
        m_negated_classes.insert(m_negated_classes.end(), other.m_negated_classes.begin(),
                                other.m_negated_classes.end());
    } else {
        // A negated set adds the complement of its map, so merging \D sets the bits of all bytes
        // except '0' to '9'.
        for (std::size_t i = 0; i < m_map.size(); ++i)
            m_map[i] |= ~other.m_map[i];
    }
}

// Negation is not applied to the map; contains does that last. Without negated classes the map
// alone decides, and m_map_only lets contains skip the list.
void basic_charset::optimize() {
    if (m_class_mask != 0) {
        for (unsigned c = 0; c < 256; ++c)
            if (in_class(static_cast<unsigned char>(c), m_class_mask))
                set_bit(static_cast<unsigned char>(c));
    }
    m_class_mask = 0;
    m_map_only = m_negated_classes.empty();
}

void basic_charset::init_class(bool negated, class_mask_t mask, const char* extra) {
    clear();
    m_negated = negated;
    m_class_mask = mask;
    // A null extra adds no bytes.
    for (const char* p = extra; p && *p; ++p)
        set_bit(static_cast<unsigned char>(*p));
    optimize();
}

namespace {
basic_charset make_set(bool negated, class_mask_t mask, const char* extra) {
    basic_charset s;
    s.init_class(negated, mask, extra);
    return s;
}
} // namespace

const basic_charset& intrinsic_charsets::word_set() {
    static const basic_charset s = make_set(false, CLS_ALPHA | CLS_DIGIT, "_");
    return s;
}
const basic_charset& intrinsic_charsets::digit_set() {
    static const basic_charset s = make_set(false, CLS_DIGIT, nullptr);
    return s;
}
const basic_charset& intrinsic_charsets::space_set() {
    static const basic_charset s = make_set(false, CLS_SPACE, nullptr);
    return s;
}
const basic_charset& intrinsic_charsets::not_word_set() {
    static const basic_charset s = make_set(true, CLS_ALPHA | CLS_DIGIT, "_");
    return s;
}
const basic_charset& intrinsic_charsets::not_digit_set() {
    static const basic_charset s = make_set(true, CLS_DIGIT, nullptr);
    return s;
}
const basic_charset& intrinsic_charsets::not_space_set() {
    static const basic_charset s = make_set(true, CLS_SPACE, nullptr);
    return s;
}

} // namespace regex::detail
