// SHA-256 after FIPS 180-4, section 6.2.
#include "core/codec/Sha256.h"

#include "core/archive/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavrin {
namespace {

// One constant per round, picked by the round's index in Block; the order matters as much as the
// values.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr std::size_t kFileBlock = 65536;

} // namespace

Sha256::Sha256()
    : m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

// Folds exactly 64 bytes into m_state. It touches neither m_pending nor m_length, which are
// Update's to keep.
void Sha256::Block(const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> w;
    // The words are big-endian: the bytes 61 62 63 80 give 0x61626380, whatever the byte order of
    // the machine.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // These names are bound to a copy, so m_state keeps its old values through the rounds and can
    // be added to the result afterwards.
    auto [a, b, c, d, e, f, g, h] = m_state;
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                                 kRound[i] + w[i];
        const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add{a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i)
        m_state[i] += add[i];
}

// Between calls m_pending holds the 0 to 63 bytes that do not yet fill a block. They are completed
// first, then full blocks are hashed straight from the input, and the rest is stored.
void Sha256::Update(std::span<const std::uint8_t> bytes)
{
    m_length += bytes.size();
    std::size_t at = 0;
    if (m_pendingSize > 0) {
        const std::size_t take = std::min(bytes.size(), m_pending.size() - m_pendingSize);
        std::copy_n(bytes.data(), take, m_pending.data() + m_pendingSize);
        m_pendingSize += take;
        at = take;
        // All input went into the pending block. Going on would set m_pendingSize to 0 below and
        // lose those bytes.
        if (m_pendingSize < m_pending.size())
            return;
        Block(m_pending.data());
        m_pendingSize = 0;
    }
    for (; bytes.size() - at >= 64; at += 64)
        Block(bytes.data() + at);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), m_pending.begin());
    m_pendingSize = bytes.size() - at;
}

std::string Sha256::FinishHex()
{
    // Taken before the padding goes through Update, which would count it in m_length as well.
    const std::uint64_t bits = m_length * 8;
    std::array<std::uint8_t, 72> tail{};
    tail[0] = 0x80;
    // Padding and the 8 length bytes must end on a block boundary. With 3 bytes pending, 53 + 8
    // fill the block; with 60 pending the length no longer fits, and 60 + 8 fill a second one. The
    // longest tail, at 56 pending, is 64 + 8 = 72 bytes, the size of the array.
    const std::size_t padding = (m_pendingSize < 56 ? 56 : 120) - m_pendingSize;
    for (int i = 0; i < 8; ++i)
        tail[padding + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // This leaves no bytes pending, so m_state is the finished digest.
    Update(std::span(tail.data(), padding + 8));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(64);
    for (const std::uint32_t word : m_state)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += digits[(word >> shift) & 15];
    return hex;
}

std::string Sha256Hex(std::string_view bytes)
{
    Sha256 hash;
    hash.Update(bytes);
    return hash.FinishHex();
}

// On failure hex is empty, but size may hold the bytes read before the error.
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
    return true;
}

// Upper-case digits are refused, so a digest has one spelling and can be compared as plain text.
bool IsSha256Hex(std::string_view text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace kavrin
