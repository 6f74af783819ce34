// The character test of the address scanner.
//
// Strict set: letters, digits and - . @ ^ _ { } ` (what may begin or end an
// address). Loose set: the strict set and ! # $ % & ' * + / = ~ (what may
// stand inside one). Control characters, the blank, " ( ) , : ; < > ? [ \ ] |
// and every byte from 0x80 up are in neither.
//
// A table lookup: the scanner asks for every byte of every address header.
#pragma once

#include <array>
#include <string_view>

namespace kavrin::address_char {

inline constexpr unsigned char kStrict = 1;
inline constexpr unsigned char kLoose = 2;

constexpr std::array<unsigned char, 256> MakeTable()
{
    std::array<unsigned char, 256> table{};
    constexpr std::string_view kNever = "\"(),:;<>?[\\]|";
    constexpr std::string_view kLooseOnly = "!#$%&'*+/=~";
    for (int c = 0x21; c <= 0x7E; ++c) {
        if (kNever.find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        table[static_cast<std::size_t>(c)] =
            kLooseOnly.find(static_cast<char>(c)) != std::string_view::npos ? kLoose : kStrict | kLoose;
    }
    return table;
}

inline constexpr std::array<unsigned char, 256> kTable = MakeTable();

} // namespace kavrin::address_char

[[nodiscard]] inline bool IsAddressChar(unsigned char c, bool strict)
{
    using namespace kavrin::address_char;
    return (kTable[c] & (strict ? kStrict : kLoose)) != 0;
}
[[nodiscard]] inline bool IsAddressChar(char c, bool strict)
{
    return IsAddressChar(static_cast<unsigned char>(c), strict);
}
