#include "mail/fetch/ImapSyntax.h"

#include "core/text/AsciiCase.h"
#include "mail/fetch/UidKey.h"

#include <algorithm>

namespace kavrin {
namespace {

std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// Words separated by any of the given characters; empty words dropped.
std::vector<std::string_view> Words(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto start = text.find_first_not_of(separators, pos);
        if (start == std::string_view::npos)
            break;
        auto end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

bool IsAtomChar(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F)
        return false; // controls, blank, and 8-bit bytes have no place in an atom
    switch (c) {
    case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']':
        return false;
    default:
        return true;
    }
}

} // namespace

std::string ImapAstring(std::string_view text)
{
    bool atom = !text.empty();
    for (const char c : text)
        atom = atom && IsAtomChar(static_cast<unsigned char>(c));
    if (atom)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool IsUntagged(std::string_view line)
{
    return !line.empty() && line.front() == '*';
}

bool IsTaggedOk(std::string_view line)
{
    const auto words = Words(WithoutLineEnd(line), " ");
    return words.size() >= 2 && words[1] == "OK";
}

bool IsTaggedNo(std::string_view line)
{
    const auto words = Words(WithoutLineEnd(line), " ");
    return words.size() >= 2 && EqualsIgnoringAsciiCase(words[1], "NO");
}

bool IsTaggedOkAnyCase(std::string_view line)
{
    const auto words = Words(WithoutLineEnd(line), " ");
    return words.size() >= 2 && EqualsIgnoringAsciiCase(words[1], "OK");
}

std::vector<int> SearchResults(std::string_view line)
{
    std::vector<int> numbers;
    SearchLineNumbers parser;
    parser.Feed(line, true, numbers);
    return numbers;
}

void SearchLineNumbers::Feed(std::string_view piece, bool lineEnds, std::vector<int>& numbers)
{
    // A word longer than this is no message number (LeadingNumber needs
    // only its start).
    constexpr std::size_t kMaxCarry = 32;
    std::string joined;
    std::string_view text = piece;
    if (!m_carry.empty()) {
        joined = m_carry;
        joined.append(piece);
        text = joined;
        m_carry.clear();
    }
    if (lineEnds)
        text = WithoutLineEnd(text);
    if (m_lineStart) {
        // "*" and "SEARCH" open the line; a piece of a megabyte holds both.
        const auto words = Words(text.substr(0, std::min<std::size_t>(text.size(), 64)), " \t");
        m_isSearch = words.size() >= 2 && words[0] == "*" && EqualsIgnoringAsciiCase(words[1], "SEARCH");
        if (m_isSearch) {
            for (int word = 0; word < 2; ++word) {
                const auto start = text.find_first_not_of(" \t");
                text.remove_prefix(start == std::string_view::npos ? text.size() : start);
                const auto end = text.find_first_of(" \t");
                text.remove_prefix(end == std::string_view::npos ? text.size() : end);
            }
        }
    }
    m_lineStart = lineEnds;
    if (!m_isSearch)
        return;
    if (!lineEnds) {
        // The last word may go on in the next piece.
        const auto lastSeparator = text.find_last_of(" \t");
        const std::string_view tail = lastSeparator == std::string_view::npos ? text : text.substr(lastSeparator + 1);
        m_carry.assign(tail.substr(0, std::min(tail.size(), kMaxCarry)));
        text.remove_suffix(tail.size());
    }
    for (const std::string_view word : Words(text, " \t")) {
        if (word.front() < '0' || word.front() > '9')
            continue;
        if (const int n = LeadingNumber(word); n > 0)
            numbers.push_back(n);
    }
}

bool IsFetchResponseFor(std::string_view line, int number)
{
    const auto words = Words(WithoutLineEnd(line), " ");
    return words.size() >= 3 && words[0] == "*" && words[1].front() >= '0' && words[1].front() <= '9'
           && LeadingNumber(words[1]) == number && EqualsIgnoringAsciiCase(words[2], "FETCH");
}

std::optional<int> FetchResponseNumber(std::string_view line)
{
    const auto words = Words(WithoutLineEnd(line.substr(0, std::min<std::size_t>(line.size(), 64))), " ");
    if (words.size() >= 3 && words[0] == "*" && words[1].front() >= '0' && words[1].front() <= '9'
        && EqualsIgnoringAsciiCase(words[2], "FETCH"))
        return LeadingNumber(words[1]);
    return std::nullopt;
}

FetchUidAndSize ParseUidAndSize(std::string_view data)
{
    FetchUidAndSize result;
    const auto words = Words(data, " ()\r\n");
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (!result.uid && EqualsIgnoringAsciiCase(words[i], "UID"))
            result.uid = std::string(words[i + 1]);
        else if (!result.hasSize && EqualsIgnoringAsciiCase(words[i], "RFC822.SIZE")) {
            result.hasSize = true;
            result.size = LeadingNumber(words[i + 1]);
        }
    }
    return result;
}

std::optional<long long> LiteralSize(std::string_view line)
{
    line = WithoutLineEnd(line);
    if (line.empty() || line.back() != '}')
        return std::nullopt;
    const auto open = line.rfind('{');
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (digits.empty())
        return std::nullopt;
    long long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > kMaxLiteralSize)
            return std::nullopt;
    }
    return n;
}

bool ClosesFetchResponse(std::string_view tail)
{
    tail = WithoutLineEnd(tail);
    return !tail.empty() && tail.back() == ')' && tail.find('{') == std::string_view::npos;
}

} // namespace kavrin
