/*
 * Decides by range, then by two exclusion lists, whether a byte may stand in an address; the
 * second list counts only in strict mode.
 */
#include "core/datefile/AddressChar.h"

#include <string_view>

bool IsAddressChar(unsigned char c, bool strict)
{
    if (c < 0x21 || c > 0x7E)
        return false;
    constexpr std::string_view kNever = "\"(),:;<>?[\\]|";
    constexpr std::string_view kLooseOnly = "!#$%&'*+/=~";
    if (kNever.find(static_cast<char>(c)) != std::string_view::npos)
        return false;
    if (strict && kLooseOnly.find(static_cast<char>(c)) != std::string_view::npos)
        return false;
    return true;
}
