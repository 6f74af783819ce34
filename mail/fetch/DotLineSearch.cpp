#include "mail/fetch/DotLineSearch.h"
#include "mail/message/SearchWidths.h"

namespace kavrin {
namespace {

// Whether the LF at `lf` (followed by a ".") ends a line: a CR before it.
bool EndsLine(const char* data, std::size_t lf) { return lf > 0 && data[lf - 1] == '\r'; }

// From the LF candidate `lf` on, one byte at a time.
std::size_t ByteByByte(const char* data, std::size_t size, std::size_t lf)
{
    for (; lf + 1 < size; ++lf)
        if (data[lf] == '\n' && data[lf + 1] == '.' && EndsLine(data, lf))
            return lf + 1;
    return size;
}

// An LF followed by a "." is searched for in blocks: each block is compared
// for LF, and the same block one byte on for ".".
std::size_t NarrowFrom(const char* data, std::size_t size, std::size_t lf)
{
#if defined(__SSE2__)
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i dots = _mm_set1_epi8('.');
    for (; lf + 17 <= size; lf += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + lf));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + lf + 1));
        for (auto bits = static_cast<unsigned>(
                 _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lfs), _mm_cmpeq_epi8(next, dots))));
             bits != 0; bits &= bits - 1) {
            const std::size_t at = lf + static_cast<std::size_t>(__builtin_ctz(bits));
            if (EndsLine(data, at))
                return at + 1;
        }
    }
#endif
    return ByteByByte(data, size, lf);
}

std::size_t Narrow(const char* data, std::size_t size) { return NarrowFrom(data, size, 0); }

#if defined(KAVRIN_WIDE_SEARCH)
__attribute__((target("avx2"))) std::size_t Wide(const char* data, std::size_t size)
{
    const __m256i lfs = _mm256_set1_epi8('\n');
    const __m256i dots = _mm256_set1_epi8('.');
    std::size_t lf = 0;
    for (; lf + 33 <= size; lf += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + lf));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + lf + 1));
        for (auto bits = static_cast<unsigned>(_mm256_movemask_epi8(
                 _mm256_and_si256(_mm256_cmpeq_epi8(here, lfs), _mm256_cmpeq_epi8(next, dots))));
             bits != 0; bits &= bits - 1) {
            const std::size_t at = lf + static_cast<std::size_t>(__builtin_ctz(bits));
            if (EndsLine(data, at))
                return at + 1;
        }
    }
    // Fewer than thirty-three bytes are left: the narrow search takes them.
    return NarrowFrom(data, size, lf);
}

constexpr SearchWidths<DotLineSearch> kWidths{&Narrow, &Wide};
#else
constexpr SearchWidths<DotLineSearch> kWidths{&Narrow, nullptr};
#endif

} // namespace

DotLineSearch NarrowDotLineSearch() { return kWidths.Narrow(); }

DotLineSearch WideDotLineSearch() { return kWidths.Wide(); }

DotLineSearch BestDotLineSearch()
{
    static const DotLineSearch best = kWidths.Widest();
    return best;
}

} // namespace kavrin
