/*
 * Stateless conversions between packed BCD, byte orders and decimal text; only the text parse
 * depends on outside state, the current C locale.
 */
#include "core/datefile/ByteHelpers.h"

#include <clocale>
#include <cstdlib>
#include <string>

int BcdToInt(std::uint8_t bcd)
{
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

std::uint8_t IntToBcd(int value)
{
    return static_cast<std::uint8_t>((value / 10) * 16 + value % 10);
}

std::uint32_t SwapBytes32(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

int SwapBytes16(std::uint16_t value)
{
    return ((value & 0xFF) << 8) | (value >> 8);
}

double ParseLocaleDecimal(std::string_view text)
{
    // Text after an embedded NUL is dropped; without one, find gives npos and substr keeps
    // everything.
    std::string s(text.substr(0, text.find('\0')));
    const lconv* conv = std::localeconv();
    // atof expects the locale's separator, so each point is replaced by it first.
    const char separator = (conv && conv->decimal_point && *conv->decimal_point) ? *conv->decimal_point : '.';
    for (char& c : s)
        if (c == '.')
            c = separator;
    return std::atof(s.c_str());
}
