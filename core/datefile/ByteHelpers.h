// Small conversions kept with the helper set: packed BCD, byte order swaps
// and the parse of a decimal number written with a point.
#pragma once

#include <cstdint>
#include <string_view>

// High nibble × 10 + low nibble (0x59 gives 59).
[[nodiscard]] int BcdToInt(std::uint8_t bcd);
// (value / 10) × 16 + value % 10, cut to 8 bits (59 gives 0x59).
[[nodiscard]] std::uint8_t IntToBcd(int value);
[[nodiscard]] std::uint32_t SwapBytes32(std::uint32_t value);
// The two low bytes exchanged.
[[nodiscard]] int SwapBytes16(std::uint16_t value);
// The number of a text written with a decimal point, whatever the current
// locale's decimal separator (atof rules: no digits gives 0).
[[nodiscard]] double ParseLocaleDecimal(std::string_view text);
