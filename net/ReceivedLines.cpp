#include "net/ReceivedLines.h"

#include <algorithm>

namespace kavrin {

std::size_t CutReceivedLines(std::string& partial, std::string_view chunk, std::deque<std::string>& lines,
                             bool keepNul, std::vector<std::string>* spare, LineEnds rule)
{
    const std::size_t start = partial.size();
    partial.append(chunk);
    if (!keepNul)
        std::replace(partial.begin() + static_cast<std::ptrdiff_t>(start), partial.end(), '\0', ' ');

    // The earlier rest holds no CR LF, so a new one begins in the chunk or
    // at a CR that ended the rest.
    std::size_t searchFrom = start == 0 ? 0 : start - 1;
    std::size_t pos = 0;
    std::size_t added = 0;
    for (;;) {
        // Only a CR LF somewhere makes lines; the cut itself is at the first CR.
        const std::size_t crlf = partial.find("\r\n", std::max(pos, searchFrom));
        if (crlf == std::string::npos)
            break;
        std::size_t end = crlf + 2;
        if (rule == LineEnds::FirstCrBeforeCrLf) {
            end = partial.find('\r', pos) + 1; // the CR belongs to the line
            if (end < partial.size() && partial[end] == '\n')
                ++end;
        }
        if (spare && !spare->empty()) {
            lines.push_back(std::move(spare->back()));
            spare->pop_back();
            lines.back().assign(partial, pos, end - pos);
        } else {
            lines.emplace_back(partial, pos, end - pos);
        }
        added += end - pos;
        pos = end;
        searchFrom = crlf;
    }
    partial.erase(0, pos);
    return added;
}

} // namespace kavrin
