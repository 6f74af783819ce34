/*
 * Computes the class mask of a byte from plain ASCII ranges and serves it from a 256-entry table.
 * The table is filled on the first lookup, and later lookups only index it.
 */
#include "regex/CharClass.h"

#include <array>

namespace regex::detail {

namespace {

// Classes overlap, so several bits are usually set: '5' gives digit, alnum, graph, print and
// xdigit, 0x8B1, while a tab gives blank, cntrl and space, 0x20C.
class_mask_t compute_classes(unsigned c) {
    class_mask_t m = 0;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    if (c > 127)
        return 0;
    if (upper) m |= CLS_UPPER | CLS_ALPHA;
    if (lower) m |= CLS_LOWER | CLS_ALPHA;
    if (digit) m |= CLS_DIGIT;
    if (upper || lower || digit) m |= CLS_ALNUM;
    if (c == ' ' || c == '\t') m |= CLS_BLANK;
    if (c < 32 || c == 127) m |= CLS_CNTRL;
    if (c > 32 && c < 127) m |= CLS_GRAPH;
    if (c >= 32 && c < 127) m |= CLS_PRINT;
    if (c > 32 && c < 127 && !(upper || lower || digit)) m |= CLS_PUNCT;
    if (c == ' ' || (c >= 9 && c <= 13)) m |= CLS_SPACE;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) m |= CLS_XDIGIT;
    return m;
}

const std::array<class_mask_t, 256>& class_table() {
    static const std::array<class_mask_t, 256> table = [] {
        std::array<class_mask_t, 256> t{};
        for (unsigned c = 0; c < 256; ++c)
            t[c] = compute_classes(c);
        return t;
    }();
    return table;
}

} // namespace

class_mask_t classes_of(unsigned char c) noexcept { return class_table()[c]; }

} // namespace regex::detail
