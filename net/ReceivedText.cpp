#include "net/ReceivedText.h"

#include "core/text/BufferWithCopy.h"

#include <algorithm>
#include <cstring>

namespace kavrin {
namespace {

// The end (the index after its LF) of the last CR LF in data[from, size)
// whose CR is at or after `from`, or 0. Searched from the end: a receive's
// last line end is near its end.
std::size_t EndOfLastCrLf(const char* data, std::size_t size, std::size_t from)
{
    std::size_t end = size;
    while (end > from + 1) {
        const void* lf = memrchr(data + from + 1, '\n', end - from - 1);
        if (!lf)
            break;
        const auto i = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
        if (data[i - 1] == '\r')
            return i + 1;
        // A CR LF further back has its CR at or before the last CR before
        // this LF: a run of bare LFs is passed in one step.
        const void* cr = memrchr(data + from, '\r', i - from);
        if (!cr)
            break;
        end = static_cast<std::size_t>(static_cast<const char*>(cr) - data) + 2;
    }
    return 0;
}

} // namespace

char* ReceivedText::Room(std::size_t bytes)
{
    if (m_capacity - m_size >= bytes)
        return m_data.get() + m_size;
    if (m_start > 0) {
        const std::size_t unread = m_size - m_start;
        std::memmove(m_data.get(), m_data.get() + m_start, unread);
        m_linesEnd = m_linesEnd > m_start ? m_linesEnd - m_start : 0;
        m_pieceEnd = m_pieceEnd > m_start ? m_pieceEnd - m_start : 0;
        m_size = unread;
        m_start = 0;
        if (m_capacity - m_size >= bytes)
            return m_data.get() + m_size;
    }
    // Twice what is asked for at least: a receive then finds room again
    // after the readers took a little.
    const std::size_t capacity = std::max(2 * m_capacity, m_size + 2 * bytes);
    m_data = BufferWithCopy(m_data.get(), m_size, capacity);
    m_capacity = capacity;
    return m_data.get() + m_size;
}

void ReceivedText::Added(std::size_t bytes, bool keepNul)
{
    const std::size_t from = m_size;
    m_size += bytes;
    // Most text holds no NUL: a search for the first one (many bytes a
    // step) costs a fraction of looking at each byte in turn.
    if (!keepNul)
        if (auto* nul = static_cast<char*>(std::memchr(m_data.get() + from, '\0', bytes)))
            std::replace(nul, m_data.get() + m_size, '\0', ' ');
    // The text before held no CR LF after its last line end, so a new one
    // begins in the new bytes or at a CR that ended the text before.
    const std::size_t searchFrom = std::max({m_linesEnd, m_start, from > 0 ? from - 1 : 0});
    if (const std::size_t end = EndOfLastCrLf(m_data.get(), m_size, searchFrom); end > 0)
        m_linesEnd = end;
    // Only the new bytes are looked at, from their end: the text before
    // them was looked at when it came. A receive rarely ends in more than
    // a CR LF, so this costs a byte or two.
    for (std::size_t i = m_size; i > from; --i) {
        if (m_data[i - 1] != '\r' && m_data[i - 1] != '\n') {
            m_pieceEnd = i;
            break;
        }
    }
}

void ReceivedText::Take(std::size_t bytes)
{
    m_start += std::min(bytes, m_size - m_start);
    if (m_start == m_size)
        Clear();
}

void ReceivedText::Release()
{
    Clear();
    m_data.reset();
    m_capacity = 0;
}

} // namespace kavrin
