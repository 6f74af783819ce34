// Code-page conversions of the text files: UTF-8, Windows-1252, ISO-8859-1
// and US-ASCII, by table and by rule, without the locale.
#include "core/textfile/CodePageText.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kavrin::text {
namespace {

// 0x80..0x9F of Windows-1252; the unassigned bytes keep their own value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80..0x9F the code page agrees with the first 256 code points, so only that range needs
// the table. U+20AC is found at index 0 and gives 0x80; U+0081 finds its own entry, while U+0080
// has none and is refused. On false, byte is left as it was.
bool ToWindows1252(char32_t c, unsigned char& byte)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = static_cast<unsigned char>(c);
        return true;
    }
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] == c) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// The next character of text at `at` (advanced past it).
char32_t NextUtf8(std::string_view text, std::size_t& at)
{
    // The caller must make sure that `at` is inside the text. The lead byte is taken even when it
    // is malformed, so each call advances and the loops over a text end.
    const auto lead = static_cast<unsigned char>(text[at++]);
    return DecodeUtf8After(
        lead,
        [&](unsigned char& next) {
            if (at >= text.size())
                return false;
            next = static_cast<unsigned char>(text[at]);
            return true;
        },
        [&] { ++at; });
}

bool ToSingleByte(char32_t c, unsigned codePage, unsigned char& byte)
{
    if (codePage == CP_WINDOWS_1252)
        return ToWindows1252(c, byte);
    // AppendInCodePage has already dealt with UTF-8, the system page and unknown pages, so what is
    // left here is ISO-8859-1, up to 0xFF, or US-ASCII, up to 0x7F.
    if (c >= (codePage == CP_ISO_8859_1 ? 0x100u : 0x80u))
        return false;
    byte = static_cast<unsigned char>(c);
    return true;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of ASCII, nearly all of a header's text, eight bytes at a time.
        for (std::uint64_t bytes = 0; text.size() - at >= sizeof bytes; at += sizeof bytes) {
            // Copied rather than read through a cast pointer, since the position need not be
            // aligned for a 64-bit load.
            std::memcpy(&bytes, text.data() + at, sizeof bytes);
            // A set top bit in any of the eight bytes means a non-ASCII character among them. The
            // test works in either byte order; the byte loop below then finds the place.
            if ((bytes & 0x8080808080808080u) != 0)
                break;
        }
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
            ++at;
        // Only one character is decoded here; the outer loop then tries the eight-byte steps
        // again.
        if (at < text.size() && NextUtf8(text, at) == kMalformedUtf8)
            return false;
    }
    return true;
}

bool AppendUtf8(std::string& out, char32_t c)
{
    bool valid = true;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacementCharacter;
        valid = false;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC takes this branch: 0x20AC >> 12 is 2, giving E2, then the two lower groups of six
        // bits give 82 and AC.
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return valid;
}

char32_t Windows1252ToCodePoint(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

} // namespace kavrin::text

using namespace kavrin::text;

bool IsKnownCodePage(unsigned codePage)
{
    return codePage == CP_ACP || codePage == CP_UTF8 || codePage == CP_WINDOWS_1252 ||
           codePage == CP_ISO_8859_1 || codePage == CP_US_ASCII;
}

void ToWideText(std::string_view text, std::wstring& output, unsigned codePage)
{
    output.clear();
    // No byte yields more than one wide character, so the output never outgrows this reservation.
    output.reserve(text.size());
    // System text is judged as a whole: one malformed sequence makes all of it read as
    // Windows-1252. C3 A9 alone reads as U+00E9, but C3 A9 E9 reads as U+00C3, U+00A9, U+00E9.
    if (codePage == CP_UTF8 || (codePage == CP_ACP && IsValidUtf8(text))) {
        for (std::size_t at = 0; at < text.size();) {
            const char32_t c = NextUtf8(text, at);
            // One U+FFFD stands for each malformed sequence, not for each byte: E2 82 41 gives
            // U+FFFD and then "A", because the decoder leaves the 41 that broke the sequence.
            output.push_back(static_cast<wchar_t>(c == kMalformedUtf8 ? kReplacementCharacter : c));
        }
        return;
    }
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        char32_t c = byte;
        if (codePage == CP_US_ASCII && byte >= 0x80)
            c = kReplacementCharacter;
        else if (codePage != CP_ISO_8859_1 && codePage != CP_US_ASCII)
            c = Windows1252ToCodePoint(byte); // 1252, and system text that is not UTF-8
        output.push_back(static_cast<wchar_t>(c));
    }
}

void ToCodePageText(std::wstring_view text, std::string& output, unsigned codePage, bool* lost,
                    char replacement)
{
    output.clear();
    output.reserve(text.size());
    for (const wchar_t wc : text)
        AppendInCodePage(output, static_cast<char32_t>(wc), codePage, lost, replacement);
}

void AppendInCodePage(std::string& output, char32_t c, unsigned codePage, bool* lost, char replacement)
{
    bool fits = true;
    // An unknown code page is written as UTF-8, although ToWideText reads one as Windows-1252.
    if (codePage == CP_ACP || codePage == CP_UTF8 || !IsKnownCodePage(codePage)) {
        // Tested before the call because AppendUtf8 would put U+FFFD in place of a bad value,
        // whereas here the caller's replacement has to be used.
        fits = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (fits)
            AppendUtf8(output, c);
    } else {
        unsigned char byte = 0;
        fits = ToSingleByte(c, codePage, byte);
        if (fits)
            output.push_back(static_cast<char>(byte));
    }
    if (!fits) {
        output.push_back(replacement != 0 ? replacement : '?');
        if (lost)
            *lost = true;
    }
}
