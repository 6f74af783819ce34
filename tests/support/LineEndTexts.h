// Texts for comparing a block-wise line search with its plain definition:
// a filler of `size` bytes (NUL and 8-bit bytes among them, CR and LF with
// the high bit set too, none of them a line end), then the same with one CR
// or LF at each place, and with a second, other end `gap` bytes after it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavrin::test {

inline std::vector<std::string> TextsWithLineEnds(std::size_t size, std::size_t gap)
{
    std::string filler(size, 'a');
    for (std::size_t i = 0; i < size; ++i)
        filler[i] = "a\0\xe4\x0c\x0e\x8d\x8a"[i % 7];
    std::vector<std::string> texts = {filler};
    for (std::size_t at = 0; at < size; ++at) {
        for (const char end : {'\r', '\n'}) {
            std::string one = filler;
            one[at] = end;
            texts.push_back(one);
            if (at + gap < size) {
                one[at + gap] = end == '\r' ? '\n' : '\r';
                texts.push_back(one);
            }
        }
    }
    return texts;
}

} // namespace kavrin::test
