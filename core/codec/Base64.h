// Base64 of RFC 4648 (standard alphabet, "=" fill).
//
// CBase64Coding encodes in the mail-friendly layout of the design: CR LF
// after every 72 characters that end a complete group, never after the final
// partial group. DecodeBase64 takes such text back, ignoring blanks, CR, LF
// and tabs, and refuses a character outside the alphabet or an incomplete
// group. Base64Decoder is the same decoder fed piece by piece, so a large
// encoded document can be decoded straight into a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CBase64Coding {
public:
    virtual ~CBase64Coding() = default;

    // The Base64 text of the data, with a CR LF after every 72 characters
    // that close a complete three-byte group.
    [[nodiscard]] virtual std::string Encode(std::span<const std::uint8_t> data) const;
    [[nodiscard]] std::string Encode(std::string_view data) const;
};

// Decodes text into bytes (bytes is replaced). False on a character outside
// the alphabet, a cleaned length that is not a multiple of four, or padding
// that does not fit the data; bytes then holds a partial result.
[[nodiscard]] bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& bytes);

namespace kavrin {

// Incremental form of DecodeBase64: Feed the text in any pieces, then Finish.
// Decoded bytes are appended to the sink as soon as a group is complete; the
// verdict is known only at Finish (the same verdict DecodeBase64 gives for
// the whole text).
class Base64Decoder {
public:
    // Appends decoded bytes to out; false as soon as a character outside the
    // alphabet is met (the decoder then stays failed).
    [[nodiscard]] bool Feed(std::string_view piece, std::vector<std::uint8_t>& out);
    // Appends the bytes of the last partial group and tells whether the
    // whole text was well-formed.
    [[nodiscard]] bool Finish(std::vector<std::uint8_t>& out);

private:
    std::uint32_t m_group = 0;         
    int m_groupFill = 0;                     
    std::uint64_t m_cleanLength = 0; // characters after removing blanks/CR/LF/tabs
    std::uint64_t m_dataBytes = 0; // bytes produced by complete groups
    bool m_padSeen = false;               
    char m_last[2] = {0, 0};             
    bool m_failed = false;
};

} // namespace kavrin
