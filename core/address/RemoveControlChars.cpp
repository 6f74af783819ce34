/*
 * Filters a text byte by byte into a new string, keeping 0x20 through 0x7F.
 */
#include "core/address/RemoveControlChars.h"

std::string RemoveControlChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x80)
            out += c;
    }
    return out;
}
