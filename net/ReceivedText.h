// ReceivedText: a line socket's received text kept where it arrived, for
// readers that take it in runs of lines (LineSocketCore::KeepTextInPlace).
// The transport receives straight into the buffer's room: no byte is
// zero-filled or copied on the way in. Text the readers took makes room
// again once room is needed; all of it taken, the next receive starts at
// the front. A line ends at CR LF.
#pragma once

#include <algorithm>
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
    // The unread text up to its last byte that is neither CR nor LF (0
    // bytes when it has none): what may go on as a piece of a long line.
    [[nodiscard]] std::size_t PieceBytes() const { return m_pieceEnd > m_start ? m_pieceEnd - m_start : 0; }
    // The unread text but a CR at its end, which may be the first half of a
    // CR LF: what may go on as a piece of a mail's text, where CRs and LFs
    // that form no CR LF are content.
    [[nodiscard]] std::size_t ContentPieceBytes() const
    {
        const std::size_t unread = m_size - m_start;
        return unread > 0 && m_data[m_size - 1] == '\r' ? unread - 1 : unread;
    }
    // The bytes after both the last CR LF and the last byte that is neither
    // CR nor LF: CRs and LFs that neither end a line nor may end a piece.
    [[nodiscard]] std::size_t EndingBytes() const { return m_size - std::max({m_start, m_linesEnd, m_pieceEnd}); }
    // The first `bytes` of the unread text are read.
    void Take(std::size_t bytes);
    // Forgets the text; Release gives the buffer's memory back too.
    void Clear() { m_size = m_start = m_linesEnd = m_pieceEnd = 0; }
    void Release();

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
    std::size_t m_start = 0;    // where the unread text begins
    std::size_t m_linesEnd = 0; // just after the last CR LF (no whole line unless past m_start)
    std::size_t m_pieceEnd = 0; // just after the last byte that is neither CR nor LF (the same)
};

} // namespace kavrin
