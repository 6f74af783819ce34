/*
 * Finds the next CR or LF by comparing a whole block with both characters at once and turning the
 * hits into a bit mask. Each width handles full blocks and hands the rest to the next narrower
 * one, down to single bytes, so no read goes past `end`.
 */
#include "mail/message/CrOrLfSearch.h"
#include "mail/message/SearchWidths.h"

namespace kavrin::mail_lines {
namespace {

const char* CrOrLfByteByByte(const char* p, const char* end)
{
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

const char* CrOrLfNarrow(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    // Bit i of the mask stands for byte i, so the lowest set bit is the first hit: a CR at byte 5
    // and an LF at byte 6 give 0x60, and ctz gives 5.
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const auto bits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)))))
            return p + __builtin_ctz(bits);
    }
#endif
    return CrOrLfByteByByte(p, end);
}

#if defined(KAVRIN_WIDE_SEARCH)
// Holds AVX2 instructions whatever the rest is built for, so it may run only on a processor that
// has them.
__attribute__((target("avx2"))) const char* CrOrLfWide(const char* p, const char* end)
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
    return CrOrLfNarrow(p, end);
}

constexpr SearchWidths<CrOrLfSearch> kCrOrLfWidths{&CrOrLfNarrow, &CrOrLfWide};
#else
constexpr SearchWidths<CrOrLfSearch> kCrOrLfWidths{&CrOrLfNarrow, nullptr};
#endif

} // namespace

CrOrLfSearch NarrowCrOrLfSearch() { return kCrOrLfWidths.Narrow(); }

CrOrLfSearch WideCrOrLfSearch() { return kCrOrLfWidths.Wide(); }

CrOrLfSearch BestCrOrLfSearch()
{
    static const CrOrLfSearch best = kCrOrLfWidths.Widest();
    return best;
}

} // namespace kavrin::mail_lines
