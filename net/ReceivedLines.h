// CutReceivedLines: how the line sockets turn received bytes into lines.
// NUL bytes become blanks (unless keepNul: the lines are a mail's text,
// which must arrive as sent). Where a line ends depends on the rule:
//  - protocol lines (the default): while the text holds a CR LF anywhere,
//    the next line is the text up to its first CR, with that CR and a
//    following LF kept as its line end. So a lone CR in front of a later
//    CR LF ends a line of its own, and a bare LF never ends a line.
//  - mail text (LineEnds::CrLfOnly): a line ends at CR LF and nowhere
//    else; a lone CR or LF stays inside it, for the line model of the mail
//    (mail/message/MailLines.h) to cut. A peer's line is then one line
//    however its bytes look, and no reader has to join the parts again.
// What follows the last complete line stays in `partial` for the next
// chunk. Only the new bytes are searched, so a long line trickling in costs
// no rescans. A new line takes the buffer of a string from `spare` where
// there is one. Returns the bytes of the lines it added.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

// Whether a line handed out by a line socket is a piece of a longer line
// (see LineSocketCore::DeliverLongLinesInPieces): it ends neither in LF nor
// in CR (a protocol line cut at a lone CR ends in that CR). The rest a
// peer left when it closed looks the same. Inside a mail's text
// (ReadingMessageText) a piece may end in a bare CR or LF: a reader there
// takes a line as ended by CR LF only.
[[nodiscard]] inline bool IsLinePiece(std::string_view line)
{
    return !line.empty() && line.back() != '\n' && line.back() != '\r';
}

enum class LineEnds { FirstCrBeforeCrLf, CrLfOnly };

// The first CR LF of `text` whose CR is at or after `from`: the index of
// its CR, or npos.
[[nodiscard]] std::size_t FindCrLf(std::string_view text, std::size_t from);

std::size_t CutReceivedLines(std::string& partial, std::string_view chunk, std::deque<std::string>& lines,
                             bool keepNul = false, std::vector<std::string>* spare = nullptr,
                             LineEnds rule = LineEnds::FirstCrBeforeCrLf);

} // namespace kavrin
