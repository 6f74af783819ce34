// The line searches that every byte of a mail passes compile a form that
// looks at thirty-two bytes at a time (AVX2) beside one that looks at
// sixteen (SSE2, or one byte at a time where the compiler targets neither),
// and take the widest this processor runs.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The wide forms are compiled, each for AVX2 alone (a target attribute):
// the rest of the program still runs on any x86-64 processor.
#define KAVRIN_WIDE_SEARCH 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin {

#if defined(KAVRIN_WIDE_SEARCH)
// Asked once per process.
inline bool ProcessorHasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// The forms of one search: the narrow one runs everywhere, the wide one
// (null where it is not compiled) on a processor with AVX2.
template <typename Search>
class SearchWidths {
public:
    constexpr SearchWidths(Search narrow, Search wide) : m_narrow(narrow), m_wide(wide) {}

    [[nodiscard]] Search Narrow() const { return m_narrow; }
    // Null on a processor without AVX2.
    [[nodiscard]] Search Wide() const
    {
#if defined(KAVRIN_WIDE_SEARCH)
        return ProcessorHasAvx2() ? m_wide : nullptr;
#else
        return nullptr;
#endif
    }
    [[nodiscard]] Search Widest() const
    {
        const Search wide = Wide();
        return wide ? wide : m_narrow;
    }

private:
    Search m_narrow;
    Search m_wide;
};

} // namespace kavrin
