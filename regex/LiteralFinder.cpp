#include "regex/LiteralFinder.h"

#include <algorithm>
#include <cstddef>

namespace regex::detail {

literal_skip_finder::literal_skip_finder(const char* begin, const char* end, const char* other_case)
    : literal_(begin), other_(other_case) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(end - begin, 255));
    shift_.fill(static_cast<std::uint8_t>(n));
    last_ = n - 1;
    for (std::uint32_t i = 0; i + 1 < n; ++i)
        shift_[static_cast<unsigned char>(begin[i])] = static_cast<std::uint8_t>(n - 1 - i);
    if (other_case) {
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            std::uint8_t& s = shift_[static_cast<unsigned char>(other_case[i])];
            s = std::min<std::uint8_t>(s, static_cast<std::uint8_t>(n - 1 - i));
        }
    }
}

const char* literal_skip_finder::find(const char* from, const char* to) const {
    if (to - from <= static_cast<std::ptrdiff_t>(last_))
        return to;
    const char* const stop = to - last_;
    const char* p = from;
    if (other_ == nullptr) {
        while (p < stop) {
            std::int64_t i = last_;
            while (i >= 0 && p[i] == literal_[i])
                --i;
            if (i < 0)
                return p;
            p += shift_[static_cast<unsigned char>(p[last_])];
        }
    } else {
        while (p < stop) {
            std::int64_t i = last_;
            while (i >= 0 && (p[i] == literal_[i] || p[i] == other_[i]))
                --i;
            if (i < 0)
                return p;
            p += shift_[static_cast<unsigned char>(p[last_])];
        }
    }
    return to;
}

} // namespace regex::detail
