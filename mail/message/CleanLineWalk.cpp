#include "mail/message/CleanLineWalk.h"
#include "mail/message/SearchWidths.h"

#include <cstdint>

namespace kavrin::mail_lines {
namespace {

struct Masks {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t dot = 0;
};

// The walk over blocks, the same for every width: `masksOf` gives a
// block's masks. Inlined into each width's function, so that the widest
// one runs with its own instructions throughout.
template <class MasksOf>
[[gnu::always_inline]] inline CleanLines Walk(const char* from, const char* limit, MasksOf masksOf)
{
    CleanLines clean;
    std::uint64_t crBefore = 0;    // the block before ended with a CR
    std::uint64_t lineStartAt0 = 1; // a line starts at this block's first byte
    for (const char* block = from; limit - block >= static_cast<std::ptrdiff_t>(kCleanBlockBytes);
         block += kCleanBlockBytes) {
        const Masks masks = masksOf(block);
        const std::uint64_t lineStarts = (masks.lf << 1) | lineStartAt0;
        if (masks.lf != ((masks.cr << 1) | crBefore) || (masks.dot & lineStarts) != 0)
            break;
        crBefore = masks.cr >> 63;
        lineStartAt0 = masks.lf >> 63;
        if (masks.lf != 0) {
            clean.bytes = static_cast<std::size_t>(block - from) + kCleanBlockBytes -
                          static_cast<std::size_t>(__builtin_clzll(masks.lf));
            clean.lines += static_cast<std::size_t>(__builtin_popcountll(masks.lf));
        }
    }
    return clean;
}

CleanLines Plain(const char* from, const char* limit)
{
    return Walk(from, limit, [](const char* block) {
        Masks masks;
        for (std::size_t i = 0; i < kCleanBlockBytes; ++i) {
            masks.cr |= std::uint64_t{block[i] == '\r'} << i;
            masks.lf |= std::uint64_t{block[i] == '\n'} << i;
            masks.dot |= std::uint64_t{block[i] == '.'} << i;
        }
        return masks;
    });
}

#if defined(__SSE2__)
CleanLines Narrow(const char* from, const char* limit)
{
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i dot = _mm_set1_epi8('.');
    return Walk(from, limit, [&](const char* block) {
        Masks masks;
        for (std::size_t i = 0; i < kCleanBlockBytes; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
            const auto bits = [&bytes](__m128i c) {
                return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c)))};
            };
            masks.cr |= bits(cr) << i;
            masks.lf |= bits(lf) << i;
            masks.dot |= bits(dot) << i;
        }
        return masks;
    });
}
#endif

#if defined(KAVRIN_WIDE_SEARCH)
struct WideMasks {
    __m256i cr;
    __m256i lf;
    __m256i dot;

    __attribute__((target("avx2"))) static std::uint64_t Bits(__m256i low, __m256i high, __m256i c)
    {
        return std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, c)))} |
               std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, c)))} << 32;
    }
    __attribute__((target("avx2"))) Masks operator()(const char* block) const
    {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
        return {Bits(low, high, cr), Bits(low, high, lf), Bits(low, high, dot)};
    }
};

// The faults of thirty-two bytes whose byte before is readable: an LF
// where the byte before is no CR, a byte after a CR that is no LF, a "."
// after an LF; `lfs` gets the LFs.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i HalfFaults(const char* at, __m256i cr, __m256i lf,
                                                                              __m256i dot, __m256i& lfs)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    lfs = _mm256_cmpeq_epi8(bytes, lf);
    const __m256i unpaired = _mm256_xor_si256(lfs, _mm256_cmpeq_epi8(before, cr));
    const __m256i dotLine = _mm256_and_si256(_mm256_cmpeq_epi8(bytes, dot), _mm256_cmpeq_epi8(before, lf));
    return _mm256_or_si256(unpaired, dotLine);
}

// Compiled with POPCNT beside AVX2 (a line count is one instruction), which
// kWidths names for the choice; the last line end is found with BSR, which
// every x86-64 processor runs (LZCNT would run as BSR on one without it,
// silently giving other numbers).
//
// After the first block, a block is compared with itself one byte back (the
// bytes before it are the walk's own), so that its faults are found with
// vector operations alone: an LF where the byte before is no CR or a CR not
// followed by LF, a "." after an LF. Only the LFs become a mask, for the
// count; where the lines end is worked out once, from the last block that
// had an LF.
__attribute__((target("avx2,popcnt"))) CleanLines Wide(const char* from, const char* limit)
{
    CleanLines clean;
    if (limit - from < static_cast<std::ptrdiff_t>(kCleanBlockBytes))
        return clean;
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i dot = _mm256_set1_epi8('.');
    // The first block alone, by its masks: no byte before it is the walk's.
    const Masks first = WideMasks{cr, lf, dot}(from);
    if (first.lf != first.cr << 1 || (first.dot & ((first.lf << 1) | 1)) != 0)
        return clean;
    const char* lastLfBlock = first.lf != 0 ? from : nullptr;
    std::uint64_t lastLf = first.lf;
    std::size_t lines = static_cast<std::size_t>(__builtin_popcountll(first.lf));
    const char* const lastBlock = limit - kCleanBlockBytes;
    for (const char* block = from + kCleanBlockBytes; block <= lastBlock; block += kCleanBlockBytes) {
        __m256i lfLow;
        __m256i lfHigh;
        const __m256i faults =
            _mm256_or_si256(HalfFaults(block, cr, lf, dot, lfLow), HalfFaults(block + 32, cr, lf, dot, lfHigh));
        if (!_mm256_testz_si256(faults, faults))
            break;
        const std::uint64_t lfs = std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(lfLow))} |
                                  std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(lfHigh))} << 32;
        if (lfs != 0) {
            lines += static_cast<std::size_t>(__builtin_popcountll(lfs));
            lastLfBlock = block;
            lastLf = lfs;
        }
    }
    if (lastLfBlock) {
        clean.bytes = static_cast<std::size_t>(lastLfBlock - from) + kCleanBlockBytes -
                      static_cast<std::size_t>(__builtin_clzll(lastLf));
        clean.lines = lines;
    }
    return clean;
}
#endif

#if defined(__SSE2__)
constexpr CleanLineWalk kNarrowest = &Narrow;
#else
constexpr CleanLineWalk kNarrowest = &Plain;
#endif
#if defined(KAVRIN_WIDE_SEARCH)
constexpr SearchWidths<CleanLineWalk> kWidths{kNarrowest, &Wide, kWidePopcnt};
#else
constexpr SearchWidths<CleanLineWalk> kWidths{kNarrowest, nullptr};
#endif

} // namespace

CleanLineWalk PlainCleanLineWalk()
{
    return &Plain;
}

CleanLineWalk NarrowCleanLineWalk()
{
#if defined(__SSE2__)
    return &Narrow;
#else
    return nullptr;
#endif
}

CleanLineWalk WideCleanLineWalk()
{
    return kWidths.Wide();
}

CleanLineWalk BestCleanLineWalk()
{
    static const CleanLineWalk best = kWidths.Widest();
    return best;
}

} // namespace kavrin::mail_lines
