// Log-safe text: a small UTF-8 reader that lets printable characters
// through and spells out everything else.
#include "platform/signalsafe/LogSafeText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrin {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at text[at] and its code point;
// 0 when the bytes there are no valid character (overlong forms and
// surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    return length;
}

std::size_t Escape(char (&form)[kLogSafeFormMax], char letter, unsigned value, int digits)
{
    std::size_t n = 0;
    form[n++] = '\\';
    form[n++] = letter;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        form[n++] = kHex[(value >> shift) & 0xF];
    return n;
}

} // namespace

std::size_t LogSafeCharacter(std::string_view text, std::size_t at, char (&form)[kLogSafeFormMax],
                             std::size_t& formLength)
{
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(text, at, code);
    if (length == 0) {
        formLength = Escape(form, 'x', static_cast<unsigned char>(text[at]), 2);
        return 1;
    }
    if (code < 0x20 || code == 0x7F) {
        const char named = code == '\r' ? 'r' : code == '\n' ? 'n' : code == '\t' ? 't' : '\0';
        if (named) {
            form[0] = '\\';
            form[1] = named;
            formLength = 2;
        } else {
            formLength = Escape(form, 'x', static_cast<unsigned>(code), 2);
        }
    } else if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
        formLength = Escape(form, 'u', static_cast<unsigned>(code), 4);
    } else {
        for (std::size_t i = 0; i < length; ++i)
            form[i] = text[at + i];
        formLength = length;
    }
    return length;
}

namespace {

bool IsPrintableAscii(char c)
{
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
}

#if defined(__SSE2__)
// Bit i set for each of the sixteen bytes at `at` that is printable ASCII.
// The compares are signed: bytes from 0x80 on count as below zero, out too.
unsigned PrintableMask(const char* at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
    return static_cast<unsigned>(_mm_movemask_epi8(printable));
}
#endif

// Where the run of printable ASCII from `from` ends. Every log line passes
// here whole, so it looks at sixteen bytes at a time where it can.
std::size_t PrintableRunEnd(std::string_view text, std::size_t from)
{
    std::size_t at = from;
#if defined(__SSE2__)
    if (text.size() - at >= 16) {
        for (; text.size() - at >= 16; at += 16)
            if (const unsigned mask = PrintableMask(text.data() + at); mask != 0xFFFF)
                return at + static_cast<std::size_t>(__builtin_ctz(~mask));
        if (at == text.size())
            return at;
        // The last sixteen bytes, of which those before `at` were looked at.
        const std::size_t last = text.size() - 16;
        const unsigned outside = ~PrintableMask(text.data() + last) & 0xFFFF;
        const unsigned ahead = outside >> (at - last);
        return ahead != 0 ? at + static_cast<std::size_t>(__builtin_ctz(ahead)) : text.size();
    }
#endif
    while (at < text.size() && IsPrintableAscii(text[at]))
        ++at;
    return at;
}

} // namespace

std::string LogSafe(std::string_view text)
{
    std::string out;
    AppendLogSafe(out, text);
    return out;
}

void AppendLogSafe(std::string& out, std::string_view text)
{
    // Runs of printable ASCII go over as they are, in one piece each: for
    // most lines that is all of them, and between the umlauts of a German
    // text most of it.
    char form[kLogSafeFormMax];
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t plain = PrintableRunEnd(text, at);
        out.append(text.substr(at, plain - at));
        if (plain == text.size())
            return;
        if (at == 0)
            out.reserve(out.size() + text.size() - plain);
        std::size_t formLength = 0;
        at = plain + LogSafeCharacter(text, plain, form, formLength);
        out.append(form, formLength);
    }
}

} // namespace kavrin
