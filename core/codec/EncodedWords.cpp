/*
 * Converts header text between encoded words and UTF-8. Decoding scans for "=?", has EncodedWordAt
 * parse and decode one word at a time, and sends the text between accepted words through
 * AppendRaw. KnownCharset and ToUtf8 serve both the encoded words and CharsetTextAsUtf8, which
 * falls back to the raw-text rule for a charset it does not know. Encoding is a separate path that
 * writes the Q form DecodeQ reads. Nothing is kept between calls.
 */
#include "core/codec/EncodedWords.h"

#include "core/codec/Base64.h"
#include "core/codec/TransferDecoding.h"
#include "core/text/AsciiCase.h"
#include "core/textfile/CodePageText.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavrin {

namespace {

// ISO-8859-15 differs from ISO-8859-1 in eight places.
char32_t Latin9ToCodePoint(unsigned char byte)
{
    // A byte not listed is its own code point, as in ISO-8859-1; 0xA4 becomes U+20AC, the euro
    // sign.
    switch (byte) {
    case 0xA4: return 0x20AC;
    case 0xA6: return 0x0160;
    case 0xA8: return 0x0161;
    case 0xB4: return 0x017D;
    case 0xB8: return 0x017E;
    case 0xBC: return 0x0152;
    case 0xBD: return 0x0153;
    case 0xBE: return 0x0178;
    default: return byte;
    }
}

enum class Charset { Utf8, Latin1, Latin9, Windows1252 };

// "UTF-8*de" is cut to "UTF-8" and then compared in lower case. An empty result leaves the choice
// to the caller: EncodedWordAt keeps the word undecoded, CharsetTextAsUtf8 reads the bytes as raw
// text.
std::optional<Charset> KnownCharset(std::string_view name)
{
    // RFC 2231 lets a language follow the charset: "utf-8*de".
    if (const auto star = name.find('*'); star != std::string_view::npos)
        name = name.substr(0, star);
    const std::string lower = LowerAscii(name);
    // ASCII bytes are valid UTF-8 as they stand, so US-ASCII needs no charset of its own.
    if (lower == "utf-8" || lower == "utf8" || lower == "us-ascii")
        return Charset::Utf8;
    if (lower == "iso-8859-1" || lower == "iso8859-1" || lower == "latin1")
        return Charset::Latin1;
    if (lower == "iso-8859-15" || lower == "iso8859-15")
        return Charset::Latin9;
    if (lower == "windows-1252" || lower == "cp1252")
        return Charset::Windows1252;
    return std::nullopt;
}

// Bytes of a charset as UTF-8.
std::string ToUtf8(std::string_view text, Charset charset)
{
    if (charset == Charset::Utf8) {
        if (text::IsValidUtf8(text))
            return std::string(text);
        // The detour through wide text replaces what is malformed, so the result is valid UTF-8
        // even when the input is not.
        std::wstring wide;
        ToWideText(text, wide, CP_UTF8); // malformed sequences become U+FFFD
        std::string out;
        ToCodePageText(wide, out, CP_UTF8, nullptr, 0);
        return out;
    }
    std::string out;
    // These charsets have one byte per character, but the output can grow: 0xE4 in ISO-8859-1 is
    // U+00E4 and becomes the two bytes C3 A4.
    for (const char raw : text) {
        const auto byte = static_cast<unsigned char>(raw);
        char32_t c = byte;
        if (charset == Charset::Latin9)
            c = Latin9ToCodePoint(byte);
        else if (charset == Charset::Windows1252)
            c = text::Windows1252ToCodePoint(byte);
        text::AppendUtf8(out, c);
    }
    return out;
}

// The Q form: "_" is a blank, "=" and two hex digits a byte.
std::optional<std::vector<std::uint8_t>> DecodeQ(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            bytes.push_back(' ');
        } else if (c == '=') {
            // Both digits must lie inside the text: "=4" is refused, "=41" gives 0x41. One bad
            // escape refuses the whole payload, unlike DecodeQuotedPrintable, so that the word can
            // stay as written.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
            i += 2;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
    }
    return bytes;
}

// One encoded word starting at `at`: its decoded text and where it ends.
struct Word {
    std::string text;
    std::size_t end = 0;
};

std::optional<Word> EncodedWordAt(std::string_view text, std::size_t at)
{
    if (text.compare(at, 2, "=?") != 0)
        return std::nullopt;
    const std::size_t charsetEnd = text.find('?', at + 2);
    // Exactly one character, the form, stands between the second and third question marks. In
    // "=?utf-8?Q?a?=" charsetEnd is 7, the form is at 8 and the payload starts at 10.
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?')
        return std::nullopt;
    const std::size_t payloadStart = charsetEnd + 3;
    // The search starts behind the third question mark; otherwise a payload beginning with an
    // escape, as in "?Q?=41?=", would seem to end at once.
    const std::size_t payloadEnd = text.find("?=", payloadStart);
    if (payloadEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view payload = text.substr(payloadStart, payloadEnd - payloadStart);
    // An encoded word holds no blanks, so a "?=" found beyond one does not close this word.
    if (payload.find_first_of(" \t") != std::string_view::npos)
        return std::nullopt;
    const auto charset = KnownCharset(text.substr(at + 2, charsetEnd - at - 2));
    if (!charset)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes;
    const char form = text[charsetEnd + 1];
    if (form == 'Q' || form == 'q') {
        bytes = DecodeQ(payload);
    } else if (form == 'B' || form == 'b') {
        std::vector<std::uint8_t> decoded;
        if (DecodeBase64(payload, decoded))
            bytes = std::move(decoded);
    }
    // Reached with no bytes for an unknown form or a payload that does not decode. An empty Q
    // payload does have a value, an empty array, and so decodes to an empty text.
    if (!bytes)
        return std::nullopt;
    return Word{ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), *charset),
                payloadEnd + 2};
}

// Raw text outside encoded words, as UTF-8.
void AppendRaw(std::string& out, std::string_view raw)
{
    // The choice is made for the whole stretch: a single malformed sequence makes all of it read
    // as Windows-1252, including parts that would be valid UTF-8 alone.
    if (text::IsValidUtf8(raw)) {
        out += raw;
        return;
    }
    std::wstring wide;
    ToWideText(raw, wide, CP_WINDOWS_1252);
    std::string utf8;
    ToCodePageText(wide, utf8, CP_UTF8, nullptr, 0);
    out += utf8;
}

} // namespace

std::string DecodeEncodedWords(std::string_view text)
{
    std::string out;
    std::size_t rawStart = 0;
    std::optional<std::size_t> afterWord; // where the last encoded word ended
    for (std::size_t at = text.find("=?"); at != std::string_view::npos; at = text.find("=?", at + 1)) {
        if (at < rawStart)
            continue;
        const auto word = EncodedWordAt(text, at);
        // rawStart stays where it was, so the refused text is copied later as part of the raw
        // stretch around it.
        if (!word)
            continue;
        std::string_view between = text.substr(rawStart, at - rawStart);
        const bool onlyBlanks = between.find_first_not_of(" \t\r\n") == std::string_view::npos;
        // The stretch is dropped only when it is blank and begins where an encoded word ended.
        // "=?utf-8?Q?a?= =?utf-8?Q?b?=" gives "ab", while blanks before the first word or after
        // the last one are kept.
        if (!(afterWord && *afterWord == rawStart && onlyBlanks))
            AppendRaw(out, between);
        out += word->text;
        rawStart = word->end;
        afterWord = word->end;
        // The loop searches on from at + 1, which is now the first character behind the word, so a
        // word that follows without a blank is found too.
        at = word->end - 1;
    }
    AppendRaw(out, text.substr(rawStart));
    return out;
}

std::string TextAsUtf8(std::string_view text)
{
    std::string out;
    AppendRaw(out, text);
    return out;
}

std::string CharsetTextAsUtf8(std::string_view bytes, std::string_view charset)
{
    if (const auto known = KnownCharset(charset))
        return ToUtf8(bytes, *known);
    return TextAsUtf8(bytes);
}

std::string EncodeHeaderWords(std::string_view text)
{
    bool plain = true;
    // CR and LF also force encoding; they leave as =0D and =0A, so an encoded value contains no
    // raw line break.
    for (const char c : text)
        plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '\r' && c != '\n';
    if (plain)
        return std::string(text);
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kOpen = "=?UTF-8?Q?";
    static constexpr std::string_view kClose = "?=";
    static constexpr std::size_t kLongestWord = 75;
    std::string out;
    std::string word;
    const auto flush = [&] {
        if (word.empty())
            return;
        // This blank only separates the words and vanishes on decoding; blanks of the text itself
        // travel as "_" inside a word.
        if (!out.empty())
            out += ' ';
        out += kOpen;
        out += word;
        out += kClose;
        word.clear();
    };
    // A UTF-8 sequence is never split between two words.
    for (std::size_t i = 0; i < text.size();) {
        // The lead byte gives the length of the sequence. A stray continuation byte (0x80 to 0xBF)
        // counts as one byte and is escaped alone.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        // A sequence cut off by the end of the text must not be read past it.
        length = std::min(length, text.size() - i);
        std::string encoded;
        for (std::size_t k = 0; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            // Anything outside this set is escaped, including "=", "?" and "_", which have a
            // meaning of their own in the Q form; "_" becomes =5F, as it would otherwise read back
            // as a blank.
            const bool literal = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                                 || (byte >= '0' && byte <= '9') || byte == '!' || byte == '*' || byte == '+'
                                 || byte == '-' || byte == '/';
            if (byte == ' ') {
                encoded += '_';
            } else if (literal) {
                encoded += static_cast<char>(byte);
            } else {
                encoded += '=';
                encoded += kHex[byte >> 4];
                encoded += kHex[byte & 0x0F];
            }
        }
        // The opening takes 10 characters and the closing 2, which leaves 63 for the payload. A
        // euro sign encodes to 9 characters, so seven fill a word exactly and the eighth starts a
        // new one.
        if (kOpen.size() + word.size() + encoded.size() + kClose.size() > kLongestWord)
            flush();
        word += encoded;
        i += length;
    }
    flush();
    return out;
}

} // namespace kavrin
