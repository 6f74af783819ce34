/*
 * Trims white space, picks the second word of a line and strips quotes, each returning a new
 * string and leaving its input alone.
 */
#include "core/codec/TextWords.h"

namespace {

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

namespace kavrin {

std::string TrimWhiteSpace(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsWhiteSpace(text[b]))
        ++b;
    while (e > b && IsWhiteSpace(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

} // namespace kavrin

// "a1 OK done" gives "OK"; leading blanks do not count as a word.
std::string GetSecondWord(std::string_view text)
{
    std::size_t i = 0;
    int word = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (++word == 2)
            return std::string(text.substr(start, i - start));
    }
    return {};
}

std::string StripQuotes(std::string_view text)
{
    std::string t = kavrin::TrimWhiteSpace(text);
    // One pair of quotes is removed, and blanks inside it stay. A lone quote is both front and
    // back, hence the size check.
    if (!t.empty() && t.front() == '"' && t.back() == '"')
        return t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string();
    return t;
}
