/*
 * Trims, parses and rewrites short texts byte by byte. StringToInt and StringToBool share one
 * path: ConvertOrThrow trims the text and LeadingInteger reads the number; they differ in the
 * failure text and in the final comparison with zero. The other functions edit or return strings
 * directly.
 */
#include "core/text/StringHelpers.h"

#include "core/FormatText.h"
#include "core/ccException.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <exception>

namespace {

// Compares with fixed characters, so the locale has no say and bytes above 127 are not white
// space.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsWhiteSpace(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && IsWhiteSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// atoi's rules on an already trimmed text, without its undefined overflow.
int LeadingInteger(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that -2147483648 can still be reached. From there one
        // more digit gives at most 21474836489, which fits long long, however many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1; // keeps counting bounded
    }
    if (negative)
        value = -value;
    // Brings a positive value at the cap back to 2147483647.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int ConvertOrThrow(std::string_view text, const char* failureFormat)
{
    const std::string_view trimmed = Trimmed(text);
    try {
        return LeadingInteger(trimmed);
    } catch (const std::exception&) {
        throw ccException(FormatText(failureFormat, trimmed));
    }
}

} // namespace

std::string& AssignFormatted(std::string& target, std::string_view text)
{
    // The result is complete before it is assigned, so the text may be a view of the target
    // itself.
    target = FormatText(text);
    return target;
}

void ReplaceCharacter(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

void ApplyLocaleDecimalSeparator(std::string& text)
{
    const char* point = std::localeconv()->decimal_point;
    // Only the first byte of the separator is used; a missing or empty one leaves the points as
    // they are.
    ReplaceCharacter(text, '.', point && *point ? *point : '.');
}

std::string TextAfterLastDash(std::string_view text)
{
    const auto dash = text.rfind('-');
    // "a-b-12" gives "12", and a text ending in a dash gives an empty string.
    return std::string(dash == std::string_view::npos ? text : text.substr(dash + 1));
}

int StringToInt(std::string_view text)
{
    return ConvertOrThrow(text, "failed to convert %s to an integer");
}

bool StringToBool(std::string_view text)
{
    // Words are not understood: "true" has no leading digits, reads as 0 and gives false, while
    // "2" gives true.
    return ConvertOrThrow(text, "failed to convert %s to a boolean") != 0;
}
