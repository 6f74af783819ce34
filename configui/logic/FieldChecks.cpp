// Whole-number parsing as the dialogs take numbers, and the warnings that
// go with the checks.
#include "configui/logic/FieldChecks.h"

#include "configui/logic/UiTexts.h"
#include "core/FormatText.h"
#include "regex/RPattern.h"

#include <charconv>
#include <climits>

namespace kavrin::configui {

namespace {

// Parses typed numbers, words the warnings and tries out filter patterns. ParseWholeNumber reports
// failure without a text and knows no range beyond that of int, so the caller compares the limits
// and picks the warning. FilterPatternWarning does both steps itself and returns the finished
// text.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::optional<int> ParseWholeNumber(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign must be refused here, because from_chars accepts a minus itself and would read
    // "+-5" as -5.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    // The wider type lets the digits of "-2147483648" be read before the sign is applied; an int
    // could not hold them.
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses leftovers, as in "12a" or "3.5"; the error test covers texts without
    // digits and numbers too long even for long long.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::string WholeNumberWarning() { return texts::kWholeNumber; }

std::string RangeWarning(int min, int max) { return FormatText(texts::kWholeNumberRange, min, max); }

std::string TooManyCharactersWarning(int maxChars) { return FormatText(texts::kTooManyCharacters, maxChars); }

std::optional<std::string> FilterPatternWarning(const std::string& pattern)
{
    // The pattern is built only to see whether its constructor throws. Exceptions other than
    // bad_regexpr pass on to the caller.
    try {
        // The flags of the address filter: every match, without regard to case.
        const regex::basic_rpattern compiled(pattern, std::string(),
                                             regex::REGEX_IGNORE_CASE | regex::REGEX_ALL_MATCHES,
                                             regex::MATCH_RECURSIVE);
        (void)compiled;
        return std::nullopt;
    } catch (const regex::bad_regexpr& e) {
        return FormatText(texts::kBadPattern, pattern, e.what());
    }
}

} // namespace kavrin::configui
