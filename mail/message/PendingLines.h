// PendingLines: the text of a message that was added but is not in its file
// yet, already in stored form (CR LF line ends, leading dots doubled), so a
// batch goes to the file as it is. A batch of a megabyte of short lines
// costs about a megabyte and no allocation per line; the text leaves from
// the front as it is written. Every line of every mail is appended here,
// so a line is copied into room made beforehand, with one test for room
// instead of one in each of a string's three appends.
#pragma once

#include "core/text/BufferWithCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace kavrin {

class PendingLines {
public:
    // Bytes of pending text that make a batch, each line end counted as one
    // byte (cMessage writes the batch out before it would pass this).
    static constexpr std::size_t kBatchBytes = 1000000;

    PendingLines() = default;
    PendingLines(const PendingLines& other) { *this = other; }
    // A copy holds just the text (a copied message may wait in the queue).
    PendingLines& operator=(const PendingLines& other)
    {
        if (this != &other) {
            Release();
            if (other.m_size > 0) {
                m_text = BufferWithCopy(other.m_text.get(), other.m_size, other.m_size);
                m_size = m_capacity = other.m_size;
            }
        }
        return *this;
    }
    PendingLines(PendingLines&& other) noexcept { *this = std::move(other); }
    PendingLines& operator=(PendingLines&& other) noexcept
    {
        m_text = std::move(other.m_text);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    // Appends text of a line: `part` (no CR or LF in it), a "." before it
    // when `stuff`, CR LF after it when `end`.
    void Append(std::string_view part, bool stuff, bool end)
    {
        const std::size_t bytes = part.size() + (stuff ? 1 : 0) + (end ? 2 : 0);
        char* out = Room(bytes);
        if (stuff)
            *out++ = '.';
        if (!part.empty())
            std::memcpy(out, part.data(), part.size());
        out += part.size();
        if (end) {
            out[0] = '\r';
            out[1] = '\n';
        }
        m_size += bytes;
    }
    // Appends whole lines that are stored form already (the caller checked
    // every line end and leading "."), in one copy.
    void AppendStored(std::string_view lines)
    {
        if (lines.empty())
            return;
        std::memcpy(Room(lines.size()), lines.data(), lines.size());
        m_size += lines.size();
    }
    // Appends `lines` empty lines (a CR LF each).
    void AppendEmptyLines(std::size_t lines)
    {
        char* out = Room(2 * lines);
        for (std::size_t i = 0; i < lines; ++i) {
            out[2 * i] = '\r';
            out[2 * i + 1] = '\n';
        }
        m_size += 2 * lines;
    }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] std::string_view Text() const { return {m_text.get(), m_size}; }
    // The first `bytes` bytes are in the file.
    void DropFront(std::size_t bytes)
    {
        bytes = std::min(bytes, m_size);
        if (bytes == 0)
            return;
        std::memmove(m_text.get(), m_text.get() + bytes, m_size - bytes);
        m_size -= bytes;
    }
    void clear() { m_size = 0; }
    // Empty, and the storage given back: a queue of thousands of messages
    // must not keep an emptied batch each.
    void Release()
    {
        m_text.reset();
        m_size = 0;
        m_capacity = 0;
    }

private:
    static constexpr std::size_t kFirstBlock = 64 * 1024;
    // A whole batch of lines of 16 bytes or more: their CR LF ends are
    // counted as one byte in the batch but stored as two.
    static constexpr std::size_t kBatchRoom = kBatchBytes + kBatchBytes / 16;

    // Where `bytes` more bytes go, with room for them. A mail's first line
    // makes room for a typical mail at once, instead of a dozen copies while
    // the text doubles its way up to it; a mail that outgrows that gets room
    // for a whole batch at once: doubling on, a batch of long lines passes
    // 983,040 bytes and would take 1.97 MB while still holding the 983 KB it
    // leaves.
    char* Room(std::size_t bytes)
    {
        if (m_capacity - m_size < bytes) {
            const std::size_t room = m_capacity < kFirstBlock ? kFirstBlock
                                     : m_capacity < kBatchRoom ? kBatchRoom
                                                               : 2 * m_capacity;
            const std::size_t capacity = std::max(m_size + bytes, room);
            m_text = BufferWithCopy(m_text.get(), m_size, capacity);
            m_capacity = capacity;
        }
        return m_text.get() + m_size;
    }

    std::unique_ptr<char[]> m_text;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace kavrin
