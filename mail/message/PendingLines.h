// PendingLines: the text of a message that was added but is not in its file
// yet, already in stored form (CR LF line ends, leading dots doubled), so a
// batch goes to the file as it is. A batch of a megabyte of short lines
// costs about a megabyte and no allocation per line; the text leaves from
// the front as it is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin {

class PendingLines {
public:
    // Bytes of pending text that make a batch, each line end counted as one
    // byte (cMessage writes the batch out before it would pass this).
    static constexpr std::size_t kBatchBytes = 1000000;

    // Appends text of a line: `part` (no CR or LF in it), a "." before it
    // when `stuff`, CR LF after it when `end`.
    void Append(std::string_view part, bool stuff, bool end)
    {
        // A mail's first line makes room for a typical mail at once, instead
        // of a dozen copies while the text doubles its way up to it; a mail
        // that outgrows that gets room for a whole batch at once: doubling
        // on, a batch of long lines passes 983,040 bytes and would take
        // 1.97 MB while still holding the 983 KB it leaves.
        const std::size_t bytes = part.size() + (stuff ? 1 : 0) + (end ? 2 : 0);
        if (m_text.capacity() - m_text.size() < bytes) {
            const std::size_t room = m_text.capacity() < kFirstBlock  ? kFirstBlock
                                     : m_text.capacity() < kBatchRoom ? kBatchRoom
                                                                     : 2 * m_text.capacity();
            m_text.reserve(std::max(m_text.size() + bytes, room));
        }
        if (stuff)
            m_text += '.';
        m_text.append(part);
        if (end)
            m_text.append("\r\n", 2);
    }
    [[nodiscard]] bool empty() const { return m_text.empty(); }
    [[nodiscard]] const std::string& Text() const { return m_text; }
    // The first `bytes` bytes are in the file.
    void DropFront(std::size_t bytes) { m_text.erase(0, bytes); }
    void clear() { m_text.clear(); }
    // Empty, and the storage given back: a queue of thousands of messages
    // must not keep an emptied batch each.
    void Release() { std::string().swap(m_text); }

private:
    static constexpr std::size_t kFirstBlock = 64 * 1024;
    // A whole batch of lines of 16 bytes or more: their CR LF ends are
    // counted as one byte in the batch but stored as two.
    static constexpr std::size_t kBatchRoom = kBatchBytes + kBatchBytes / 16;
    std::string m_text;
};

} // namespace kavrin
