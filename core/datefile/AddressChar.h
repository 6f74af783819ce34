// The character test of the address scanner.
//
// Strict set: letters, digits and - . @ ^ _ { } ` (what may begin or end an
// address). Loose set: the strict set and ! # $ % & ' * + / = ~ (what may
// stand inside one). Control characters, the blank, " ( ) , : ; < > ? [ \ ] |
// and every byte from 0x80 up are in neither.
#pragma once

[[nodiscard]] bool IsAddressChar(unsigned char c, bool strict);
inline bool IsAddressChar(char c, bool strict)
{
    return IsAddressChar(static_cast<unsigned char>(c), strict);
}
