#include "net/ReceivedLines.h"

#include <algorithm>

namespace kavrin {

void CutReceivedLines(std::string& partial, std::string_view chunk, std::deque<std::string>& lines)
{
    const std::size_t start = partial.size();
    partial.append(chunk);
    std::replace(partial.begin() + static_cast<std::ptrdiff_t>(start), partial.end(), '\0', ' ');

    std::size_t pos = 0;
    // Only a CR LF somewhere makes lines; the cut itself is at the first CR.
    while (partial.find("\r\n", pos) != std::string::npos) {
        std::size_t end = partial.find('\r', pos);
        ++end; // the CR belongs to the line
        if (end < partial.size() && partial[end] == '\n')
            ++end;
        lines.emplace_back(partial, pos, end - pos);
        pos = end;
    }
    partial.erase(0, pos);
}

} // namespace kavrin
