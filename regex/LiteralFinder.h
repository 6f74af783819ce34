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
    const char* literal_;
    const char* other_;
    std::uint32_t last_;
    std::array<std::uint8_t, 256> shift_{};
};

} // namespace regex::detail
