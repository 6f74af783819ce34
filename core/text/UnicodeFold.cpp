#include "core/text/UnicodeFold.h"

#include "core/textfile/CodePageText.h"

namespace kavrin {

char32_t FoldCodePoint(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    // Latin-1 supplement: À..Þ without the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    // Latin Extended-A: mostly pairs, capital at the even place ...
    if (c >= 0x0100 && c <= 0x017F) {
        if (c == 0x0130)
            return 'i'; // İ
        if (c == 0x0178)
            return 0x00FF; // Ÿ
        if (c == 0x017F)
            return 's'; // long s
        const bool capitalEven = (c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
        const bool capitalOdd = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
        if (capitalEven && c % 2 == 0)
            return c + 1;
        if (capitalOdd && c % 2 == 1)
            return c + 1;
        return c;
    }
    // Greek.
    if (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2)
        return c + 0x20;
    switch (c) {
    case 0x0386: return 0x03AC;
    case 0x0388: return 0x03AD;
    case 0x0389: return 0x03AE;
    case 0x038A: return 0x03AF;
    case 0x038C: return 0x03CC;
    case 0x038E: return 0x03CD;
    case 0x038F: return 0x03CE;
    case 0x03C2: return 0x03C3; // final sigma
    default: break;
    }
    // Cyrillic.
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F)
        return c + 0x50;
    if (c == 0x1E9E)
        return 0x00DF; // capital sharp s, then "ss" below
    return c;
}

namespace {

void AppendFolded(std::string& out, char32_t c)
{
    const char32_t folded = FoldCodePoint(c);
    if (folded == 0x00DF)
        out += "ss";
    else
        text::AppendUtf8(out, folded);
}

} // namespace

std::string FoldForMatch(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // UTF-8 (plain ASCII too) folds character by character where it stands:
    // ASCII, most of any text, by a byte's test.
    if (text::IsValidUtf8(text)) {
        const auto peek = [&](std::size_t at, unsigned char& next) {
            if (at >= text.size())
                return false;
            next = static_cast<unsigned char>(text[at]);
            return true;
        };
        for (std::size_t at = 0; at < text.size();) {
            const auto byte = static_cast<unsigned char>(text[at++]);
            if (byte < 0x80)
                out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
            else
                AppendFolded(out, text::DecodeUtf8After(
                                      byte, [&](unsigned char& next) { return peek(at, next); }, [&] { ++at; }));
        }
        return out;
    }
    std::wstring wide;
    ToWideText(text, wide, CP_ACP); // not UTF-8: Windows-1252
    for (const wchar_t wc : wide)
        AppendFolded(out, static_cast<char32_t>(wc));
    return out;
}

} // namespace kavrin
