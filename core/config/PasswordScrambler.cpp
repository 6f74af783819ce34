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
    for (const std::uint8_t s : symbols) {
        if (s == 0)
            out += ' ';
        else if (s <= 10)
            out += static_cast<char>(s + 47);
        else if (s <= 36)
            out += static_cast<char>(s + 54);
        else
            out += static_cast<char>(s + 60);
    }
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
        if (s == 0)
            out += ' ';
        else if (s <= 10)
            out += static_cast<char>(s + 47);
        else if (s <= 36)
            out += static_cast<char>(s + 54);
        else if (s <= 63)
            out += static_cast<char>(s + 60);
        else if (s <= 128)
            out += ' ';
        else
            out += static_cast<char>(s - 128);
    }
    return out;
}

// Adds (or subtracts) the key's symbols position by position, the key
// counter wrapping at the key's end.
void AddKeyV1(std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& key)
{
    if (key.empty())
        return;
    std::size_t j = 0;
    for (auto& v : s) {
        v = static_cast<std::uint8_t>((v + key[j]) % kSymbols);
        j = (j + 1) % key.size();
    }
}

void SubtractKeyV1(std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& key)
{
    if (key.empty())
        return;
    std::size_t j = 0;
    for (auto& v : s) {
        // A difference that wrapped below zero shows as a byte above 128.
        auto d = static_cast<std::uint8_t>(v - key[j]);
        if (d > 128)
            d = static_cast<std::uint8_t>(d + kSymbols);
        v = d;
        j = (j + 1) % key.size();
    }
}

int Modulo(int value) { return ((value % kSymbols) + kSymbols) % kSymbols; }

} // namespace

std::string EncryptV1(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV1(text);
    AddKeyV1(s, ToSymbolsV1(kInnerKeyV1));
    AddKeyV1(s, ToSymbolsV1(key));
    return FromSymbolsV1(s);
}

std::string DecryptV1(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV1(text);
    SubtractKeyV1(s, ToSymbolsV1(key));
    SubtractKeyV1(s, ToSymbolsV1(kInnerKeyV1));
    return FromSymbolsV1(s);
}

std::string EncryptV2(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV2(text);
    const auto k = ToSymbolsV2(key);
    if (!k.empty()) {
        std::size_t j = 0;
        for (auto& v : s) {
            if (v < 128)
                v = static_cast<std::uint8_t>(Modulo(v + k[j]));
            j = (j + 1) % k.size();
        }
    }
    return FromSymbolsV2(s);
}

std::string DecryptV2(std::string_view text, std::string_view key)
{
    auto s = ToSymbolsV2(text);
    const auto k = ToSymbolsV2(key);
    if (!k.empty()) {
        std::size_t j = 0;
        for (auto& v : s) {
            if (v < 128)
                v = static_cast<std::uint8_t>(Modulo(v - k[j] + kSymbols));
            j = (j + 1) % k.size();
        }
    }
    return FromSymbolsV2(s);
}
