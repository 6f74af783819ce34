/*
 * Finds a literal by comparing each window from its last character backwards and, on a mismatch,
 * moving on by a table distance chosen by the text byte under the window's last position.
 */
#include "regex/LiteralFinder.h"

#include <algorithm>
#include <cstddef>

namespace regex::detail {

literal_skip_finder::literal_skip_finder(const char* begin, const char* end, const char* other_case)
    : m_literal(begin), m_other(other_case) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(end - begin, 255));
    m_shift.fill(static_cast<std::uint8_t>(n));
    m_last = n - 1;
    // Later occurrences overwrite earlier ones with smaller shifts, and the last character is left
    // out so that no shift is zero. For "abcab", a gives 1, b 3, c 2 and other bytes 5.
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        m_shift[static_cast<unsigned char>(begin[i])] = static_cast<std::uint8_t>(n - 1 - i);
    if (other_case) {
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            std::uint8_t& s = m_shift[static_cast<unsigned char>(other_case[i])];
            // A byte present in both forms, such as a hyphen, must keep the smaller distance, or a
            // match could be skipped.
            s = std::min<std::uint8_t>(s, static_cast<std::uint8_t>(n - 1 - i));
        }
    }
}

const char* literal_skip_finder::find(const char* from, const char* to) const {
    if (to - from <= static_cast<std::ptrdiff_t>(m_last))
        return to;
    // With m_last = 2 and ten bytes of text, starts run from 0 to 7, so p[m_last] stays below to.
    const char* const stop = to - m_last;
    const char* p = from;
    if (m_other == nullptr) {
        while (p < stop) {
            std::int64_t i = m_last;
            while (i >= 0 && p[i] == m_literal[i])
                --i;
            if (i < 0)
                return p;
            p += m_shift[static_cast<unsigned char>(p[m_last])];
        }
    } else {
        while (p < stop) {
            std::int64_t i = m_last;
            while (i >= 0 && (p[i] == m_literal[i] || p[i] == m_other[i]))
                --i;
            if (i < 0)
                return p;
            p += m_shift[static_cast<unsigned char>(p[m_last])];
        }
    }
    return to;
}

} // namespace regex::detail
