/*
 * Serves lines from a 64 KiB buffer that is refilled only when used up. Next() looks for LF
 * between m_pos and m_filled and gathers a line that spans refills in the caller's string. A short
 * read sets m_eof, after which Refill() reads no more.
 */
#include "mail/message/MessageLineReader.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace kavrin {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

std::optional<MessageLineReader> MessageLineReader::Open(const std::string& fileName)
{
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return std::nullopt;
    return MessageLineReader(std::move(fd), fileName);
}

MessageLineReader MessageLineReader::OpenOrThrow(const std::string& fileName)
{
    auto reader = Open(fileName);
    if (!reader)
        throw ccException(FileErrorText(fileName, errno));
    return std::move(*reader);
}

MessageLineReader::MessageLineReader(UniqueFd fd, std::string fileName)
    // Not zero-filled: every byte looked at was read into it first.
    : m_fd(std::move(fd)), m_fileName(std::move(fileName)), m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize))
{
}

bool MessageLineReader::Refill()
{
    if (m_eof)
        return false;
    m_pos = 0;
    m_filled = ReadSome(m_fd.Get(), m_buffer.get(), kBufferSize, m_fileName);
    // A message file is a regular file: a read shorter than asked reached
    // its end, and one more read would only say so.
    if (m_filled < kBufferSize)
        m_eof = true;
    return m_filled > 0;
}

bool MessageLineReader::Next(std::string& line)
{
    line.clear();
    bool any = false;
    for (;;) {
        // A last line without LF still counts: "ab" at the end returns true here, and the next
        // call returns false.
        if (m_pos == m_filled && !Refill())
            return any;
        any = true;
        const char* start = m_buffer.get() + m_pos;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', m_filled - m_pos));
        if (!lf) {
            line.append(start, m_filled - m_pos);
            m_pos = m_filled;
            continue;
        }
        line.append(start, static_cast<std::size_t>(lf - start));
        m_pos += static_cast<std::size_t>(lf - start) + 1;
        // Tested on the gathered line, not the buffer, so a CR that ended one buffer is dropped
        // when the LF starts the next.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }
}

} // namespace kavrin
