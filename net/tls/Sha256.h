// SHA-256: what binds a downloaded engine file to the signed list that
// names it, computed by OpenSSL (the libraries loaded at run time,
// OpenSslLibraries). A running hash takes bytes in pieces of any size; the
// digest travels as 64 lower-case hex digits.
//
// Without OpenSSL, or when it fails, there is no digest: FinishHex gives ""
// (which no listed digest equals) and Failure() says why, so a file is
// refused rather than taken.
//
// Sha256OfFile streams a file in blocks, so a signature database of any
// size costs one block of memory, and reports the number of bytes it read.
#pragma once

#include "net/tls/OpenSslLibraries.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kavrin::tls {

class Sha256 {
public:
    Sha256();
    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text)
    {
        Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    // The digest as 64 lower-case hex digits, or "" when it could not be
    // made; the hash is spent afterwards.
    [[nodiscard]] std::string FinishHex();
    // Why there is no digest; "" while there is one to be had.
    [[nodiscard]] const std::string& Failure() const { return m_failure; }

private:
    void Fail();

    HeldLibraries m_libraries; // outlives the context, which OpenSSL frees
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> m_context{nullptr, nullptr};
    std::string m_failure;
};

// "" when the digest could not be made.
[[nodiscard]] std::string Sha256Hex(std::string_view bytes);

// The digest and size of a file; false with errno set when it cannot be
// read, or ELIBACC when OpenSSL is missing or could not hash it.
[[nodiscard]] bool Sha256OfFile(const std::string& path, std::string& hex, std::uint64_t& size);

// Whether a text is a digest as FinishHex writes it.
[[nodiscard]] bool IsSha256Hex(std::string_view text);

} // namespace kavrin::tls
