// The checks a page runs when it takes a field's text: whole numbers (with
// an optional range), times of day, series steps, pattern texts. Each check
// answers either the value or the German warning to show, so the pages and
// the tests share one rule per kind of field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrin::configui {

// A signed 32-bit whole number, with blanks allowed around it and an
// optional sign; anything else (letters, a fraction, an overflow) is none.
[[nodiscard]] std::optional<int> ParseWholeNumber(std::string_view text);

// The warning for a text that is not a whole number, and for one outside
// [min, max].
[[nodiscard]] std::string WholeNumberWarning();
[[nodiscard]] std::string RangeWarning(int min, int max);
// The warning for a text longer than maxChars characters.
[[nodiscard]] std::string TooManyCharactersWarning(int maxChars);

// The warning for a recipient filter text that the pattern engine cannot
// compile (with the engine's reason), or nothing when it compiles. The
// pattern is built exactly as the mail processing builds it.
[[nodiscard]] std::optional<std::string> FilterPatternWarning(const std::string& pattern);

} // namespace kavrin::configui
