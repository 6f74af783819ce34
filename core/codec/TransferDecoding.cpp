/*
 * Turns quoted-printable and uuencoded text back into bytes, with HexDigitValue reading the
 * hexadecimal digits. Both decoders append to the caller's array, so bytes already in it stay in
 * front.
 */
#include "core/codec/TransferDecoding.h"

#include "core/codec/TextWords.h"

#include <string>

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool DecodeQuotedPrintable(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    // Soft breaks are removed in a pass of their own, so an escape split by one is whole again
    // before it is read: "=4=", CR LF, "1" becomes "=41" and then 0x41.
    std::string work;
    work.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 3) == "=\r\n") {
            i += 3;
            continue;
        }
        work += text[i++];
    }
    for (std::size_t i = 0; i < work.size();) {
        if (work[i] != '=') {
            bytes.push_back(static_cast<std::uint8_t>(work[i]));
            ++i;
            continue;
        }
        if (i + 2 >= work.size()) {
            ++i; // an "=" without two characters after it is dropped
            continue;
        }
        unsigned value = 0;
        for (std::size_t k = i + 1; k <= i + 2; ++k) {
            const int d = HexDigitValue(work[k]);
            // Both characters are consumed whatever they are: "=4G" gives 0x04 and "=G1" gives 0.
            if (d < 0)
                break;
            value = value * 16 + static_cast<unsigned>(d);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        i += 3;
    }
    return true;
}

bool DecodeUuencode(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; start = lf + 1, lf = text.find('\n', start)) {
        const std::string line = kavrin::TrimWhiteSpace(text.substr(start, lf - start));
        if (line.empty() || line.starts_with("begin") || line.starts_with("end") || line == "`")
            continue;
        // The first character carries the byte count plus 32: "M" (77) announces 45 bytes, which
        // take 15 groups of 4 characters, so the line needs at least 61.
        const int count = static_cast<unsigned char>(line[0]) - 32;
        if (count <= 0)
            continue;
        const std::size_t groups = (static_cast<std::size_t>(count) + 2) / 3;
        if (line.size() < 1 + groups * 4)
            continue; // too short for the bytes it announces
        std::vector<std::uint8_t> decoded;
        decoded.reserve(groups * 3);
        for (std::size_t g = 0; g < groups; ++g) {
            std::uint32_t v = 0;
            // Each character gives 6 bits, four make 3 bytes. "#0V%T" announces 3 bytes; 16, 54, 5
            // and 52 join to 43 61 74, "Cat". The mask makes a backquote (96 - 32 = 64) count as
            // 0, like a blank.
            for (std::size_t k = 0; k < 4; ++k)
                v = (v << 6) | ((static_cast<unsigned char>(line[1 + g * 4 + k]) - 32u) & 63u);
            decoded.push_back(static_cast<std::uint8_t>(v >> 16));
            decoded.push_back(static_cast<std::uint8_t>(v >> 8));
            decoded.push_back(static_cast<std::uint8_t>(v));
        }
        // Groups are whole, so the last may decode to more than was announced: a count of 4 takes
        // two groups and 6 bytes, of which the first 4 are kept.
        bytes.insert(bytes.end(), decoded.begin(), decoded.begin() + count);
    }
    return true;
}
