// The pieces of IMAP4 syntax that the mailbox session writes and reads:
// LOGIN arguments, untagged and tagged reply lines, SEARCH results, the
// UID and size of a FETCH reply, and the literal that carries a message.
// Pure text functions; the dialogue itself lives in ImapDialogue.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

// The text as an IMAP astring: unchanged when it is a plain atom, else a
// quoted string with "\" and the double quote escaped. So a password with
// a blank or a quote arrives as one argument.
[[nodiscard]] std::string ImapAstring(std::string_view text);

// A line whose first character is "*".
[[nodiscard]] bool IsUntagged(std::string_view line);

// A tagged reply that accepts its command: its second blank-separated word
// is exactly "OK" (the line end does not count as part of the word).
[[nodiscard]] bool IsTaggedOk(std::string_view line);
// The same with "OK" in any case: the reply that ends a body FETCH.
[[nodiscard]] bool IsTaggedOkAnyCase(std::string_view line);
// A tagged reply that refuses its command: second word "NO".
[[nodiscard]] bool IsTaggedNo(std::string_view line);

// The message numbers of a "* SEARCH" line, in order; nothing for any other
// untagged line (EXISTS, RECENT, FLAGS, ...). Words that are no positive
// number are passed over.
[[nodiscard]] std::vector<int> SearchResults(std::string_view line);

// The same for lines that may arrive in pieces (the SEARCH line of a
// mailbox of a million messages is megabytes long): fed piece by piece, a
// number cut between two pieces counts once.
class SearchLineNumbers {
public:
    // One piece of a line; lineEnds for the last one (with the line end).
    void Feed(std::string_view piece, bool lineEnds, std::vector<int>& numbers);

private:
    bool m_lineStart = true;
    bool m_isSearch = false;
    std::string m_carry; // the start of a word cut at the end of a piece
};

// Whether an untagged line is a FETCH response for the given message
// number ("* <number> FETCH ...", the word FETCH in any case).
[[nodiscard]] bool IsFetchResponseFor(std::string_view line, int number);

// The message number of an untagged FETCH response ("* <number> FETCH ..."),
// or nothing for any other line.
[[nodiscard]] std::optional<int> FetchResponseNumber(std::string_view line);

// UID and RFC822.SIZE of a FETCH data text, split at blanks, "(" and ")".
// The UID keeps its case; the size is its decimal value.
struct FetchUidAndSize {
    std::optional<std::string> uid;
    bool hasSize = false;
    int size = 0;
};
[[nodiscard]] FetchUidAndSize ParseUidAndSize(std::string_view data);

// The size of the literal that ends a reply line ("... {n}" CR LF): n a
// plain decimal number (digits only, no sign, no blanks) of at most
// kMaxLiteralSize. Nothing for any other line, a "{-5}" or "{12a}" too.
inline constexpr long long kMaxLiteralSize = 0x7FFFFFFF;
[[nodiscard]] std::optional<long long> LiteralSize(std::string_view line);

// Whether the text that follows a message's literal (up to its line end)
// closes the FETCH response: it ends with ")" and opens no further literal.
[[nodiscard]] bool ClosesFetchResponse(std::string_view tail);

} // namespace kavrin
