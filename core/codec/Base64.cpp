/*
 * Turns bytes into Base64 text and back. Encode takes three bytes at a time; decoding is a state
 * machine, which DecodeBase64 runs once over a whole text. Feed gathers 6-bit indices in m_group
 * and emits three bytes per four characters, while m_cleanLength and m_last record what Finish
 * needs to check the decoded length. A decoder serves one text, as its counters are not reset.
 */
#include "core/codec/Base64.h"

#include <array>

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its alphabet position; -1 marks the bytes outside it, as 0 is the valid index of
// "A".
constexpr std::array<int8_t, 256> MakeIndexTable()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
}
constexpr auto kIndex = MakeIndexTable();

bool IsIgnoredWhiteSpace(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

} // namespace

std::string CBase64Coding::Encode(std::span<const std::uint8_t> data) const
{
    std::string out;
    // A line of 72 characters holds 54 bytes, so each full 54 bytes add room for one CR LF.
    out.reserve((data.size() + 2) / 3 * 4 + data.size() / 54 * 2);
    std::size_t written = 0;
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // The bytes 4D 61 6E become 0x4D616E, whose 6-bit parts 19, 22, 5 and 46 give "TWFu".
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
        written += 4;
        // Holds at the end of the data too: exactly 54 bytes give 72 characters and a closing CR
        // LF.
        if (written % 72 == 0)
            out += "\r\n";
    }
    const std::size_t rest = data.size() - i;
    // Eight bits fill two characters, the low four bits of the second being zero: 4D gives "TQ==".
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string CBase64Coding::Encode(std::string_view data) const
{
    return Encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    kavrin::Base64Decoder decoder;
    const bool fed = decoder.Feed(text, bytes);
    const bool finished = decoder.Finish(bytes);
    return fed && finished;
}

namespace kavrin {

bool Base64Decoder::Feed(std::string_view piece, std::vector<std::uint8_t>& out)
{
    for (const char c : piece) {
        if (m_failed)
            return false;
        if (IsIgnoredWhiteSpace(c))
            continue;
        ++m_cleanLength;
        // Recorded before the padding check, so that Finish sees the last two characters even
        // behind the first "=".
        m_last[0] = m_last[1];
        m_last[1] = c;
        // Everything after the first "=" only counts towards the length.
        if (m_padSeen)
            continue;
        if (c == '=') {
            m_padSeen = true;
            continue;
        }
        const int index = kIndex[static_cast<unsigned char>(c)];
        if (index < 0) {
            m_failed = true;
            return false;
        }
        m_group = (m_group << 6) | static_cast<std::uint32_t>(index);
        if (++m_groupFill == 4) {
            out.push_back(static_cast<std::uint8_t>(m_group >> 16));
            out.push_back(static_cast<std::uint8_t>(m_group >> 8));
            out.push_back(static_cast<std::uint8_t>(m_group));
            m_dataBytes += 3;
            m_group = 0;
            m_groupFill = 0;
        }
    }
    return !m_failed;
}

bool Base64Decoder::Finish(std::vector<std::uint8_t>& out)
{
    if (m_failed)
        return false;
    // Bytes that the indices of the last partial group carry.
    std::uint64_t available = m_dataBytes;
    // Two indices carry 12 bits, the upper 8 being the byte: "TQ" leaves 0x4D0, and the shift
    // gives 4D. A single leftover index holds no whole byte and adds nothing.
    if (m_groupFill == 2) {
        out.push_back(static_cast<std::uint8_t>(m_group >> 4));
        available += 1;
    } else if (m_groupFill == 3) {
        out.push_back(static_cast<std::uint8_t>(m_group >> 10));
        out.push_back(static_cast<std::uint8_t>(m_group >> 2));
        available += 2;
    }
    m_group = 0;
    m_groupFill = 0;
    if (m_cleanLength % 4 != 0)
        return false;
    // The length the text announces: three quarters of it, less the padding.
    std::uint64_t expected = m_cleanLength / 4 * 3;
    // "TQ==" has 4 characters, so 3 less 2 gives 1, matching the one byte decoded. "TQ=A" does not
    // end in "=", expects 3 and is refused.
    if (m_cleanLength >= 1 && m_last[1] == '=')
        --expected;
    if (m_cleanLength >= 2 && m_last[0] == '=' && m_last[1] == '=')
        --expected;
    return available == expected;
}

} // namespace kavrin
