/*
 * Decides whether a file name fits a wildcard mask. MatchWildcard handles the two special
 * treatments of ".*" and leaves the character comparison to Match, which walks mask and name side
 * by side.
 */
#include "core/datefile/Wildcard.h"

#include "core/text/AsciiCase.h"

namespace {

using kavrin::LowerAscii;

// Iterative matcher with one backtrack point per "*": linear in practice and
// never recursive, whatever the mask.
bool Match(std::string_view mask, std::string_view name)
{
    std::size_t m = 0;
    std::size_t n = 0;
    std::size_t starMask = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::string_view::npos) {
            // Lets the last star take one more character and retries behind it. With "a*bc" and
            // "abbc", the first "b" fits but "c" fails on the second "b"; the star then takes the
            // first "b" and "bc" matches the rest.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, so "abc*" accepts "abc".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

namespace kavrin {

bool MatchWildcard(std::string_view mask, std::string_view name)
{
    if (mask == "*.*")
        return true;
    if (Match(mask, name))
        return true;
    // Applies just to names without a dot: "x.y.*" does not accept "x.y", while "a*.*" is retried
    // as "a*" and accepts "abc".
    if (mask.size() >= 2 && mask.ends_with(".*") && name.find('.') == std::string_view::npos)
        return Match(mask.substr(0, mask.size() - 2), name);
    return false;
}

} // namespace kavrin
