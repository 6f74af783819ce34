// Both versions of the stored-password scrambler, byte for byte as stored
// passwords of earlier installations expect them.
#include "core/config/PasswordScrambler.h"

#include <cstdint>
#include <vector>

namespace {

constexpr std::string_view kInnerKeyV1 = "Lanterns: go quietly on the road!";
constexpr int kSymbols = 63;

// Letters and digits to their symbol; -1 for every other byte.
int AlphabetSymbol(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - 47;
    if (c >= 'A' && c <= 'Z')
        return c - 54;
    if (c >= 'a' && c <= 'z')
        return c - 60;
    return -1;
}

// The character of a symbol of the alphabet: blank, digit or letter.
char AlphabetChar(std::uint8_t s)
{
    if (s == 0)
        return ' ';
    if (s <= 10)
        return static_cast<char>(s + 47);
    if (s <= 36)
        return static_cast<char>(s + 54);
    return static_cast<char>(s + 60);
}

std::vector<std::uint8_t> ToSymbolsV1(std::string_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (const char ch : text) {
        const int s = AlphabetSymbol(static_cast<unsigned char>(ch));
        out.push_back(static_cast<std::uint8_t>(s < 0 ? 0 : s));
    }
    return out;
}

std::string FromSymbolsV1(const std::vector<std::uint8_t>& symbols)
{
    std::string out;
    out.reserve(symbols.size());
    for (const std::uint8_t s : symbols)
        out += AlphabetChar(s);
    return out;
}

std::vector<std::uint8_t> ToSymbolsV2(std::string_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const int s = AlphabetSymbol(b);
        out.push_back(static_cast<std::uint8_t>(s < 0 ? (b + 128) % 256 : s));
    }
    return out;
}

std::string FromSymbolsV2(const std::vector<std::uint8_t>& symbols)
{
    std::string out;
    out.reserve(symbols.size());
    for (const std::uint8_t s : symbols) {
        if (s <= 63)
            out += AlphabetChar(s);
        else if (s <= 128)
            out += ' ';
        else
            out += static_cast<char>(s - 128);
    }
    return out;
}

// Combines each symbol with the key's symbol at the same position, the key
// counter wrapping at the key's end; an empty key changes nothing.
template <typename Combine>
void ApplyKey(std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& key, Combine combine)
{
    if (key.empty())
        return;
    std::size_t j = 0;
    for (auto& v : s) {
        v = combine(v, key[j]);
        j = (j + 1) % key.size();
    }
}

std::uint8_t AddV1(std::uint8_t v, std::uint8_t k)
{
    return static_cast<std::uint8_t>((v + k) % kSymbols);
}

std::uint8_t SubtractV1(std::uint8_t v, std::uint8_t k)
{
    // A difference that wrapped below zero shows as a byte above 128.
    const auto d = static_cast<std::uint8_t>(v - k);
    return d > 128 ? static_cast<std::uint8_t>(d + kSymbols) : d;
}

int Modulo(int value) { return ((value % kSymbols) + kSymbols) % kSymbols; }

// Version 2 leaves the bytes outside the alphabet (128 and above) alone.
std::uint8_t AddV2(std::uint8_t v, std::uint8_t k)
{
    return v < 128 ? static_cast<std::uint8_t>(Modulo(v + k)) : v;
}

std::uint8_t SubtractV2(std::uint8_t v, std::uint8_t k)
{
    return v < 128 ? static_cast<std::uint8_t>(Modulo(v - k + kSymbols)) : v;
}

} // namespace

std::string EncryptV1(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV1(text);
    ApplyKey(s, ToSymbolsV1(kInnerKeyV1), AddV1);
    ApplyKey(s, ToSymbolsV1(key), AddV1);
    return FromSymbolsV1(s);
}

std::string DecryptV1(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV1(text);
    ApplyKey(s, ToSymbolsV1(key), SubtractV1);
    ApplyKey(s, ToSymbolsV1(kInnerKeyV1), SubtractV1);
    return FromSymbolsV1(s);
}

std::string EncryptV2(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV2(text);
    ApplyKey(s, ToSymbolsV2(key), AddV2);
    return FromSymbolsV2(s);
}

std::string DecryptV2(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV2(text);
    ApplyKey(s, ToSymbolsV2(key), SubtractV2);
    return FromSymbolsV2(s);
}
