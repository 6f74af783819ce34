// The search for the next line that begins with "." in POP3 text as it
// arrived (a line begins after CR LF): such a line is the end of the mail
// or has its transparency dot taken off, and every byte of every mail
// fetched by POP3 passes this search. It looks at thirty-two bytes at a
// time on a processor that can (AVX2), else sixteen.
#pragma once

#include <cstddef>

namespace kavrin {

// A search: the index of the "." that begins the first line after the one
// data[0] begins, or `size` when there is none.
using DotLineSearch = std::size_t (*)(const char* data, std::size_t size);

// The best search this processor runs; the same for the whole process.
[[nodiscard]] DotLineSearch BestDotLineSearch();

// Each width on its own, for comparing them: the wide one is null on a
// processor without AVX2.
[[nodiscard]] DotLineSearch NarrowDotLineSearch();
[[nodiscard]] DotLineSearch WideDotLineSearch();

} // namespace kavrin
