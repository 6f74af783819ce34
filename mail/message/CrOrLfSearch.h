// The search for the next CR or LF in a message file read back for sending:
// every byte of every delivered mail passes it, once per line. It looks at
// thirty-two bytes at a time on a processor that can (AVX2), else sixteen.
#pragma once

namespace kavrin::mail_lines {

// A search: the first CR or LF in [from, end), or `end` when there is none.
using CrOrLfSearch = const char* (*)(const char* from, const char* end);

// The best search this processor runs; the same for the whole process.
[[nodiscard]] CrOrLfSearch BestCrOrLfSearch();

// Each width on its own, for comparing them: the wide one is null on a
// processor without AVX2.
[[nodiscard]] CrOrLfSearch NarrowCrOrLfSearch();
[[nodiscard]] CrOrLfSearch WideCrOrLfSearch();

} // namespace kavrin::mail_lines
