#include "net/ReceivedLines.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

// Searched for by its LF, which is rare inside a line, with memchr.
std::size_t FindCrLf(std::string_view text, std::size_t from)
{
    for (std::size_t at = from + 1; at < text.size();) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!lf)
            break;
        const auto i = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
        if (text[i - 1] == '\r')
            return i - 1;
        // A CR LF further on begins at a CR after this LF: a run of bare
        // LFs (a mail's content) is passed in one step, not LF by LF.
        const void* cr = std::memchr(text.data() + i + 1, '\r', text.size() - i - 1);
        if (!cr)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) + 1;
    }
    return std::string_view::npos;
}

namespace {

// Where the lines go, and the rule that cuts them.
struct LineQueue {
    std::deque<std::string>& lines;
    std::vector<std::string>* spare;
    LineEnds rule;
    std::size_t added = 0;

    // Queues the complete lines of `text`, whose first CR LF begins at or
    // after `searchFrom`; returns where the rest (no CR LF in it) begins.
    std::size_t CutFrom(std::string_view text, std::size_t searchFrom)
    {
        std::size_t pos = 0;
        for (;;) {
            // Only a CR LF somewhere makes lines; the cut itself is at the first CR.
            const std::size_t crlf = FindCrLf(text, std::max(pos, searchFrom));
            if (crlf == std::string_view::npos)
                return pos;
            std::size_t end = crlf + 2;
            if (rule == LineEnds::FirstCrBeforeCrLf) {
                end = text.find('\r', pos) + 1; // the CR belongs to the line
                if (end < text.size() && text[end] == '\n')
                    ++end;
            }
            const std::string_view line = text.substr(pos, end - pos);
            if (spare && !spare->empty()) {
                lines.push_back(std::move(spare->back()));
                spare->pop_back();
                lines.back().assign(line);
            } else {
                lines.emplace_back(line);
            }
            added += line.size();
            pos = end;
            searchFrom = crlf;
        }
    }
};

} // namespace

std::size_t CutReceivedLines(std::string& partial, std::string_view chunk, std::deque<std::string>& lines,
                             bool keepNul, std::vector<std::string>* spare, LineEnds rule)
{
    LineQueue queue{lines, spare, rule};
    if (!keepNul && std::memchr(chunk.data(), '\0', chunk.size())) {
        // Blanks for the NUL bytes: the chunk is cut in a copy of its own.
        const std::size_t start = partial.size();
        partial.append(chunk);
        std::replace(partial.begin() + static_cast<std::ptrdiff_t>(start), partial.end(), '\0', ' ');
        // The earlier rest holds no CR LF, so a new one begins in the chunk
        // or at a CR that ended the rest.
        partial.erase(0, queue.CutFrom(partial, start == 0 ? 0 : start - 1));
        return queue.added;
    }
    if (!partial.empty()) {
        // The rest of the chunk before gets what of this one completes its
        // line: up to the first CR LF of the two together.
        std::size_t head = chunk.size();
        if (partial.back() == '\r' && !chunk.empty() && chunk.front() == '\n')
            head = 1;
        else if (const std::size_t crlf = FindCrLf(chunk, 0); crlf != std::string_view::npos)
            head = crlf + 2;
        const std::size_t start = partial.size();
        partial.append(chunk.substr(0, head));
        chunk.remove_prefix(head);
        partial.erase(0, queue.CutFrom(partial, start - 1));
        if (!partial.empty())
            return queue.added; // no CR LF came: the chunk went to the rest whole
    }
    // The lines of the chunk are cut from where the transport put them; only
    // what follows the last one is kept.
    partial.assign(chunk.substr(queue.CutFrom(chunk, 0)));
    return queue.added;
}

} // namespace kavrin
