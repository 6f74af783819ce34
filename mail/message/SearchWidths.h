// The line searches that every byte of a mail passes compile a form that
// looks at thirty-two bytes at a time (AVX2) beside one that looks at
// sixteen (SSE2, or one byte at a time where the compiler targets neither),
// and take the widest this processor runs.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The wide forms are compiled, each for AVX2 and what SearchWidths names
// beside it (a target attribute): the rest of the program still runs on
// any x86-64 processor.
#define KAVRIN_WIDE_SEARCH 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin {

// Processor features a wide form may be compiled for (its target
// attribute), beside AVX2, which every wide form needs.
enum WideFeatures : unsigned {
    kWideAvx2 = 0,
    kWidePopcnt = 1u << 0,
};

#if defined(KAVRIN_WIDE_SEARCH)
// Whether this processor runs AVX2 and every one of `features`; each is
// asked once per process.
inline bool ProcessorRunsWide(unsigned features)
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    static const bool popcnt = avx2 && __builtin_cpu_supports("popcnt") != 0;
    return avx2 && ((features & kWidePopcnt) == 0 || popcnt);
}
#endif

// The forms of one search: the narrow one runs everywhere, the wide one
// (null where it is not compiled) on a processor that runs AVX2 and the
// features it names, which are all its target attribute names: a form
// compiled for an instruction the processor lacks would not fail, it would
// run another instruction of the same encoding.
template <typename Search>
class SearchWidths {
public:
    constexpr SearchWidths(Search narrow, Search wide, unsigned wideFeatures = kWideAvx2)
        : m_narrow(narrow), m_wide(wide), m_wideFeatures(wideFeatures)
    {
    }

    [[nodiscard]] Search Narrow() const { return m_narrow; }
    // Null on a processor that does not run all the wide form needs.
    [[nodiscard]] Search Wide() const
    {
#if defined(KAVRIN_WIDE_SEARCH)
        return ProcessorRunsWide(m_wideFeatures) ? m_wide : nullptr;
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
    unsigned m_wideFeatures;
};

} // namespace kavrin
