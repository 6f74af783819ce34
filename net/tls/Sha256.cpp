/*
 * A Sha256 object holds the libraries and one digest context: the constructor sets the context up,
 * Update feeds it and FinishHex turns the result into text. A null context is the shared sign of
 * failure or completion: Fail drops it and records the reason, after which Update does nothing and
 * FinishHex gives "". Sha256Hex and Sha256OfFile run that same sequence over a string and over a
 * file.
 */
#include "net/tls/Sha256.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavrin::tls {
namespace {

constexpr std::size_t kFileBlock = 65536;

} // namespace

Sha256::Sha256()
{
    if (!m_libraries.Held()) {
        m_failure = OpenSslLibraries::LastFailure();
        return;
    }
    const auto& api = OpenSslLibraries::Api();
    m_context = decltype(m_context)(api.EVP_MD_CTX_new(), api.EVP_MD_CTX_free);
    if (!m_context || api.EVP_DigestInit_ex(m_context.get(), api.EVP_sha256(), nullptr) != 1)
        Fail();
}

void Sha256::Fail()
{
    // Errors left in the thread's queue could be taken for the failure of a later TLS call, since
    // SSL_get_error looks at that queue.
    OpenSslLibraries::Api().ERR_clear_error();
    m_context.reset();
    m_failure = FormatResourceMessage(TextId::Sha256NotComputed);
}

void Sha256::Update(std::span<const std::uint8_t> bytes)
{
    if (m_context && OpenSslLibraries::Api().EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1)
        Fail();
}

std::string Sha256::FinishHex()
{
    if (!m_context)
        return "";
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (OpenSslLibraries::Api().EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        Fail();
        return "";
    }
    m_context.reset();
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        // High half first: 0xa7 gives digits[10] and digits[7], so "a7"; 32 bytes make 64 digits.
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Sha256Hex(std::string_view bytes)
{
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

bool Sha256OfFile(const std::string& path, std::string& hex, std::uint64_t& size)
{
    hex.clear();
    size = 0;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    Sha256 hash;
    std::array<std::uint8_t, kFileBlock> block;
    for (;;) {
        const ssize_t n = ::read(fd.Get(), block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.Update(std::span(block.data(), static_cast<std::size_t>(n)));
        size += static_cast<std::uint64_t>(n);
    }
    hex = hash.FinishHex();
    // Update reports nothing to its caller, so a hash that failed at any block shows only here,
    // and the byte count is dropped with it.
    if (hex.empty()) {
        size = 0;
        errno = ELIBACC;
        return false;
    }
    return true;
}

bool IsSha256Hex(std::string_view text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace kavrin::tls
