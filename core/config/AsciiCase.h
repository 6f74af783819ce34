// ASCII-only lower-casing of the word lists and rules: mail bytes are never
// touched by a locale.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::config {

inline std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace kavrin::config
