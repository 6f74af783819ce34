// Case folding of UTF-8 text for word matching, by a small table of our own
// (never the locale): ASCII, the Latin-1 supplement, Latin Extended-A and
// the basic Greek and Cyrillic letters fold to lower case; ß and ẞ fold to
// "ss", final sigma to sigma. Other characters stay as they are. Invalid
// UTF-8 is first read as Windows-1252, so the result is always UTF-8.
//
// Mail bytes themselves are never changed by this: it gives the texts that
// the word lists compare.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

[[nodiscard]] char32_t FoldCodePoint(char32_t c);

[[nodiscard]] std::string FoldForMatch(std::string_view text);

} // namespace kavrin
