/*
 * Turns credentials into command arguments and judges reply lines by their first two or three
 * words. The line tests share one path: WithoutLineEnd cuts CR and LF, FirstWords fills a small
 * array through a WordWalk, and the words are compared. The words are views into the caller's
 * text, which must outlive them. Only SearchLineNumbers carries state from call to call, so the
 * pieces of a line must go to one object in order, the last with lineEnds true. Input that does
 * not fit gives false, an empty optional or no numbers.
 */
#include "mail/fetch/ImapSyntax.h"

#include "core/text/AsciiCase.h"
#include "mail/fetch/UidKey.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kavrin {
namespace {

// The reply tests split at blanks only, so without this "1cc OK\r\n" would yield the word "OK\r\n"
// and match nothing.
std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The words of a text, separated by any of the given characters (empty
// words dropped), one at a time: a reply's few words need no list made.
// The separators are a bit table, so that a byte costs one test, not a
// search through them.
class WordWalk {
public:
    WordWalk(std::string_view text, std::string_view separators) : m_text(text)
    {
        for (const char c : separators) {
            // Four 64-bit words cover all 256 byte values: a blank (32) is bit 32 of word 0. The
            // cast matters because a negative char would index outside the table.
            const auto b = static_cast<unsigned char>(c);
            m_separators[b >> 6] |= std::uint64_t{1} << (b & 63);
        }
    }

    // The next word; false at the end of the text.
    bool Next(std::string_view& word)
    {
        while (m_pos < m_text.size() && IsSeparator(m_text[m_pos]))
            ++m_pos;
        // At the end `word` keeps its old value. A word handed out is never empty, which is why
        // callers may use front() on it.
        if (m_pos == m_text.size())
            return false;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsSeparator(m_text[m_pos]))
            ++m_pos;
        word = m_text.substr(start, m_pos - start);
        return true;
    }

private:
    [[nodiscard]] bool IsSeparator(char c) const
    {
        const auto b = static_cast<unsigned char>(c);
        return ((m_separators[b >> 6] >> (b & 63)) & 1) != 0;
    }

    std::string_view m_text;
    std::array<std::uint64_t, 4> m_separators{};
    std::size_t m_pos = 0;
};

// The first words of a text, as many as `words` holds; returns how many it found.
template <std::size_t N>
std::size_t FirstWords(std::string_view text, std::string_view separators, std::array<std::string_view, N>& words)
{
    WordWalk walk(text, separators);
    std::size_t found = 0;
    // The count is tested first, so words[N] is never touched. When fewer than N are found the
    // remaining views stay empty, so callers must check the count before they look at a word.
    while (found < N && walk.Next(words[found]))
        ++found;
    return found;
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
    // Empty text is no atom: unquoted, the argument would vanish from the command, so it goes out
    // as a pair of quotes.
    bool atom = !text.empty();
    for (const char c : text)
        atom = atom && IsAtomChar(static_cast<unsigned char>(c));
    if (atom)
        return std::string(text);
    std::string quoted = "\"";
    // For example a"b becomes "a\"b", with the outer quotes part of the result.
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

// The first word is not looked at, so a greeting "* OK ready" passes as well; for command replies
// the callers sort out untagged lines beforehand.
bool IsTaggedOk(std::string_view line)
{
    std::array<std::string_view, 2> words;
    return FirstWords(WithoutLineEnd(line), " ", words) == 2 && words[1] == "OK";
}

bool IsTaggedNo(std::string_view line)
{
    std::array<std::string_view, 2> words;
    return FirstWords(WithoutLineEnd(line), " ", words) == 2 && EqualsIgnoringAsciiCase(words[1], "NO");
}

bool IsTaggedOkAnyCase(std::string_view line)
{
    std::array<std::string_view, 2> words;
    return FirstWords(WithoutLineEnd(line), " ", words) == 2 && EqualsIgnoringAsciiCase(words[1], "OK");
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
    // Owns the text when a carried word is put before the piece; `text` is a view of it, so it has
    // to live until the end of the call.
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
        std::array<std::string_view, 2> words;
        m_isSearch = FirstWords(text.substr(0, std::min<std::size_t>(text.size(), 64)), " \t", words) == 2
                     && words[0] == "*" && EqualsIgnoringAsciiCase(words[1], "SEARCH");
        if (m_isSearch) {
            // Cuts the two opening words off, so "* SEARCH 4 7" leaves " 4 7" and neither is taken
            // for a result.
            for (int word = 0; word < 2; ++word) {
                const auto start = text.find_first_not_of(" \t");
                text.remove_prefix(start == std::string_view::npos ? text.size() : start);
                const auto end = text.find_first_of(" \t");
                text.remove_prefix(end == std::string_view::npos ? text.size() : end);
            }
        }
    }
    // Set before the return below, so that the end of a line of another kind also makes the next
    // piece start a new line. m_isSearch holds for all pieces of its line.
    m_lineStart = lineEnds;
    if (!m_isSearch)
        return;
    if (!lineEnds) {
        // The last word may go on in the next piece.
        const auto lastSeparator = text.find_last_of(" \t");
        // With the pieces "* SEARCH 12 34" and "5 6\r\n", "34" is held back and 12 is read now;
        // the next call sees "345 6" and adds 345 and 6. A piece that ends in a blank leaves
        // nothing to carry.
        const std::string_view tail = lastSeparator == std::string_view::npos ? text : text.substr(lastSeparator + 1);
        m_carry.assign(tail.substr(0, std::min(tail.size(), kMaxCarry)));
        text.remove_suffix(tail.size());
    }
    WordWalk walk(text, " \t");
    for (std::string_view word; walk.Next(word);) {
        // A first character that is no digit, a sign for instance, rules the word out before
        // LeadingNumber sees it.
        if (word.front() < '0' || word.front() > '9')
            continue;
        if (const int n = LeadingNumber(word); n > 0)
            numbers.push_back(n);
    }
}

bool IsFetchResponseFor(std::string_view line, int number)
{
    std::array<std::string_view, 3> words;
    return FirstWords(WithoutLineEnd(line), " ", words) == 3 && words[0] == "*" && words[1].front() >= '0'
           && words[1].front() <= '9' && LeadingNumber(words[1]) == number
           && EqualsIgnoringAsciiCase(words[2], "FETCH");
}

std::optional<int> FetchResponseNumber(std::string_view line)
{
    // The opening words fit in 64 bytes, so a long line is not searched further. The number is
    // returned as the server sent it; whether it was asked for is the caller's check.
    std::array<std::string_view, 3> words;
    if (FirstWords(WithoutLineEnd(line.substr(0, std::min<std::size_t>(line.size(), 64))), " ", words) == 3
        && words[0] == "*" && words[1].front() >= '0' && words[1].front() <= '9'
        && EqualsIgnoringAsciiCase(words[2], "FETCH"))
        return LeadingNumber(words[1]);
    return std::nullopt;
}

FetchUidAndSize ParseUidAndSize(std::string_view data)
{
    FetchUidAndSize result;
    // Each word with the one after it.
    WordWalk walk(data, " ()\r\n");
    std::string_view word;
    if (!walk.Next(word))
        return result;
    // The pairs overlap: "(UID 77 RFC822.SIZE 1200)" is seen as UID 77, then 77 RFC822.SIZE, then
    // RFC822.SIZE 1200, and the first and last give the values. The first UID and the first size
    // count, and hasSize tells a size of 0 from a missing one.
    for (std::string_view next; walk.Next(next); word = next) {
        if (!result.uid && EqualsIgnoringAsciiCase(word, "UID"))
            result.uid = std::string(next);
        else if (!result.hasSize && EqualsIgnoringAsciiCase(word, "RFC822.SIZE")) {
            result.hasSize = true;
            result.size = LeadingNumber(next);
        }
    }
    return result;
}

std::optional<long long> LiteralSize(std::string_view line)
{
    line = WithoutLineEnd(line);
    if (line.empty() || line.back() != '}')
        return std::nullopt;
    // The last brace counts, since text earlier in the line may hold others. For "{12}" the digits
    // start at 1 and are 4 - 0 - 2 = 2 long.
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
        // Tested after each digit, so n stays far below the range of long long however many digits
        // come.
        if (n > kMaxLiteralSize)
            return std::nullopt;
    }
    return n;
}

bool ClosesFetchResponse(std::string_view tail)
{
    tail = WithoutLineEnd(tail);
    // A "{" here would announce another literal, so the response would go on past this line even
    // though it ends in ")".
    return !tail.empty() && tail.back() == ')' && tail.find('{') == std::string_view::npos;
}

} // namespace kavrin
