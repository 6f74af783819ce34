// literal_skip_finder: Boyer-Moore-Horspool search for the literal text a
// pattern must begin with, so the driver tries only the places where that
// text occurs. At most the first 255 characters are used; a case-insensitive
// literal is searched in both case forms, position by position.
#pragma once

#include <array>
#include <cstdint>

namespace regex::detail {

class literal_skip_finder {
public:
    // other_case is null for a case-sensitive literal, else the same text in
    // the other case form.
    literal_skip_finder(const char* begin, const char* end, const char* other_case);

    // First place in [from, to) where the prefix occurs, or to.
    const char* find(const char* from, const char* to) const;

private:
    const char* m_literal;
    const char* m_other;
    std::uint32_t m_last;
    std::array<std::uint8_t, 256> m_shift{};
};

} // namespace regex::detail
