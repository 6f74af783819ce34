// Cleans a server reply before it is quoted in a log text: every byte below
// 0x20 (TAB, CR and LF included) and every byte from 0x80 up is left out, so
// a reply can never break a log line or smuggle control sequences into it.
#pragma once

#include <string>
#include <string_view>

[[nodiscard]] std::string RemoveControlChars(std::string_view text);
