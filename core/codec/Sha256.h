// SHA-256 (FIPS 180-4): what binds a downloaded engine file to the signed
// list that names it. A running hash takes bytes in pieces of any size;
// the digest travels as 64 lower-case hex digits.
//
// Sha256OfFile streams a file in blocks, so a signature database of any
// size costs one block of memory, and reports the number of bytes it read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavrin {

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text)
    {
        Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // The digest as 64 lower-case hex digits; the hash is spent afterwards.
    [[nodiscard]] std::string FinishHex();

private:
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_pending{};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_length = 0;
};

[[nodiscard]] std::string Sha256Hex(std::string_view bytes);

// The digest and size of a file; false (errno set) when it cannot be read.
[[nodiscard]] bool Sha256OfFile(const std::string& path, std::string& hex, std::uint64_t& size);

// Whether a text is a digest as FinishHex writes it.
[[nodiscard]] bool IsSha256Hex(std::string_view text);

} // namespace kavrin
