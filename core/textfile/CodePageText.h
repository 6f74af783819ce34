// Conversion between 8-bit text in a code page and wide text (one wchar_t
// per Unicode code point). Code page 0 is the system's 8-bit text: UTF-8 in
// memory; bytes that are not valid UTF-8 are read as Windows-1252, the
// code page the files of the Windows world were written in. The other
// code pages known here are 65001 (UTF-8), 1252 (Windows-1252), 28591
// (ISO-8859-1) and 20127 (US-ASCII).
//
// Nothing here fails: malformed input reads as U+FFFD, and a character the
// target code page lacks is replaced and reported through the lost flag.
#pragma once

#include <string>
#include <string_view>

inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr unsigned CP_WINDOWS_1252 = 1252;
inline constexpr unsigned CP_ISO_8859_1 = 28591;
inline constexpr unsigned CP_US_ASCII = 20127;

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Whether conversions know the code page.
[[nodiscard]] bool IsKnownCodePage(unsigned codePage);

// The text decoded from the code page; output is replaced.
void ToWideText(std::string_view text, std::wstring& output, unsigned codePage);

// The text encoded in the code page; output is replaced. A character the
// code page cannot hold becomes `replacement` ("?" when it is 0) and sets
// *lost when lost is given (it is never cleared here).
void ToCodePageText(std::wstring_view text, std::string& output, unsigned codePage, bool* lost,
                    char replacement);
// One character of ToCodePageText, appended to output.
void AppendInCodePage(std::string& output, char32_t c, unsigned codePage, bool* lost, char replacement);

namespace kavrin::text {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point; a surrogate or a value beyond
// U+10FFFF appends U+FFFD and returns false.
bool AppendUtf8(std::string& out, char32_t codePoint);

// What DecodeUtf8After returns for a malformed sequence (outside Unicode).
inline constexpr char32_t kMalformedUtf8 = 0x110000;

// Decodes one UTF-8 character whose lead byte has been taken. peek(byte)
// shows the next byte without taking it (false at the end), take() takes
// it. Continuation bytes are taken only while they fit the sequence, so a
// malformed sequence gives kMalformedUtf8 and leaves the byte that broke it
// (a line break, say) for the next character.
template <class Peek, class Take>
char32_t DecodeUtf8After(unsigned char lead, Peek&& peek, Take&& take)
{
    int more = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80)
        return lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kMalformedUtf8; // a stray continuation byte, an overlong lead, 0xF5..0xFF
    }
    for (int i = 0; i < more; ++i) {
        unsigned char next = 0;
        if (!peek(next) || (next & 0xC0) != 0x80)
            return kMalformedUtf8;
        take();
        value = value << 6 | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kMalformedUtf8;
    return value;
}

// The code point of a Windows-1252 byte (the five unassigned bytes map to
// the C1 controls of the same value, as Windows does).
[[nodiscard]] char32_t Windows1252ToCodePoint(unsigned char byte);

} // namespace kavrin::text
