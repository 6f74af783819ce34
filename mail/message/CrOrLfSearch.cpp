#include "mail/message/CrOrLfSearch.h"
#include "mail/message/ProcessorHasAvx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVRIN_CR_LF_WIDE 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin::mail_lines {
namespace {

const char* ByteByByte(const char* p, const char* end)
{
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

const char* Narrow(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const auto bits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)))))
            return p + __builtin_ctz(bits);
    }
#endif
    return ByteByByte(p, end);
}

#if defined(KAVRIN_CR_LF_WIDE)
__attribute__((target("avx2"))) const char* Wide(const char* p, const char* end)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; end - p >= 32; p += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (const auto bits = static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf)))))
            return p + __builtin_ctz(bits);
    }
    // Fewer than thirty-two bytes are left: the narrow search takes them.
    return Narrow(p, end);
}
#endif

} // namespace

CrOrLfSearch NarrowCrOrLfSearch()
{
    return &Narrow;
}

CrOrLfSearch WideCrOrLfSearch()
{
#if defined(KAVRIN_CR_LF_WIDE)
    static const bool available = ProcessorHasAvx2();
    return available ? &Wide : nullptr;
#else
    return nullptr;
#endif
}

CrOrLfSearch BestCrOrLfSearch()
{
    static const CrOrLfSearch best = WideCrOrLfSearch() ? WideCrOrLfSearch() : NarrowCrOrLfSearch();
    return best;
}

} // namespace kavrin::mail_lines
