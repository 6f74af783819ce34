// The last lines of the log kept in memory (the backlog, the history an
// administrator gets first): a new line takes the buffer of the one that
// leaves, and buffers grow in steps, so that once a few lines have passed
// they fit any usual line and keeping a line allocates nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace kavrin {

// Appends `line` followed by `end` as the newest entry, of at most `keep`;
// gives the new entry.
inline const std::string& PushRecycledLine(std::deque<std::string>& lines, std::size_t keep, std::string_view line,
                                           std::string_view end)
{
    constexpr std::size_t kRoomStep = 128;
    std::string entry;
    if (lines.size() >= keep) {
        entry = std::move(lines.front());
        lines.pop_front();
    }
    const std::size_t size = line.size() + end.size();
    if (entry.capacity() < size)
        entry.reserve((size / kRoomStep + 1) * kRoomStep);
    entry.assign(line);
    entry.append(end);
    lines.push_back(std::move(entry));
    while (lines.size() > keep)
        lines.pop_front();
    return lines.back();
}

} // namespace kavrin
