// Runs of stored lines found 64 bytes at a time: the CRs, LFs and dots of a
// block as bit masks (bit i for byte i) tell at once whether every line end
// in it is a CR LF pair and no line in it begins with ".", for one line end
// or a hundred, instead of a search for each line's end.
#pragma once

#include <cstddef>

namespace kavrin::mail_lines {

constexpr std::size_t kCleanBlockBytes = 64;

// Whole lines from a line's start, each ended by CR LF, with no other CR or
// LF and none beginning with ".": `bytes` up to the last one's LF, `lines`
// how many.
struct CleanLines {
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

// Takes blocks of kCleanBlockBytes from `from` (a line's start) while a
// whole block fits before `limit`, up to the first block that has a line
// end other than CR LF, a CR LF that its next block does not complete, or a
// line beginning with "."; gives the lines that end in the blocks taken. A
// caller takes the lines after them one by one.
using CleanLineWalk = CleanLines (*)(const char* from, const char* limit);

// The widest this processor runs (chosen once per process).
[[nodiscard]] CleanLineWalk BestCleanLineWalk();

// Each width on its own, for the tests: byte by byte, sixteen bytes at a
// time (nullptr without SSE2) and thirty-two (nullptr without AVX2).
[[nodiscard]] CleanLineWalk PlainCleanLineWalk();
[[nodiscard]] CleanLineWalk NarrowCleanLineWalk();
[[nodiscard]] CleanLineWalk WideCleanLineWalk();

} // namespace kavrin::mail_lines
