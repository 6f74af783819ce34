// ReceivedText: a line socket's received text kept where it arrived, for
// readers that take it in runs of lines (LineSocketCore::KeepTextInPlace).
// The transport receives straight into the buffer's room: no byte is
// zero-filled or copied on the way in. Text the readers took makes room
// again once room is needed; all of it taken, the next receive starts at
// the front. A line ends at CR LF.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace kavrin {

class ReceivedText {
public:
    // Room for `bytes` more at the end: the unread text moves to the front,
    // or the buffer grows.
    [[nodiscard]] char* Room(std::size_t bytes);
    // `bytes` were written into the room. NUL bytes become blanks unless
    // keepNul (as CutReceivedLines does).
    void Added(std::size_t bytes, bool keepNul);
    // The text not taken yet.
    [[nodiscard]] std::string_view Unread() const { return {m_data.get() + m_start, m_size - m_start}; }
    // Its whole lines: up to its last CR LF (empty when it has none).
    [[nodiscard]] std::string_view Lines() const
    {
        return m_linesEnd > m_start ? std::string_view(m_data.get() + m_start, m_linesEnd - m_start)
                                    : std::string_view();
    }
    // The bytes after the last CR LF: a line not complete yet.
    [[nodiscard]] std::size_t RestBytes() const { return m_size - (m_linesEnd > m_start ? m_linesEnd : m_start); }
    // The first `bytes` of the unread text are read.
    void Take(std::size_t bytes);
    // Forgets the text; Release gives the buffer's memory back too.
    void Clear() { m_size = m_start = m_linesEnd = 0; }
    void Release();

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    std::size_t m_start = 0;    // where the unread text begins
    std::size_t m_linesEnd = 0; // just after the last CR LF (no whole line unless past m_start)
};

} // namespace kavrin
