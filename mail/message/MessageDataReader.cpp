#include "mail/message/MessageDataReader.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace kavrin {

namespace {
// Four blocks: the rest of a block and a line's start are moved to the
// front once per three blocks read at most.
constexpr std::size_t kBufferBytes = 4 * MessageDataReader::kBlockBytes;
} // namespace

MessageDataReader MessageDataReader::OpenOrThrow(const std::string& fileName)
{
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw ccException(FileErrorText(fileName, errno));
    return MessageDataReader(std::move(fd), fileName);
}

MessageDataReader::MessageDataReader(UniqueFd fd, std::string fileName)
    // Not zero-filled: every byte looked at was read into it first.
    : m_fd(std::move(fd)), m_fileName(std::move(fileName)), m_buffer(std::make_unique_for_overwrite<char[]>(kBufferBytes))
{
}

std::string_view MessageDataReader::Next()
{
    m_start = m_pos;
    m_mending = false;
    m_mended.clear();
    while (BlockSize() < kBlockBytes) {
        const char* from = m_buffer.get() + m_pos;
        if (const auto* lf = static_cast<const char*>(std::memchr(from, '\n', m_filled - m_pos))) {
            const std::size_t end = static_cast<std::size_t>(lf - m_buffer.get()) + 1;
            const bool stored = m_mender.AtLineStart() && mail_lines::IsStoredLine(std::string_view(from, end - m_pos));
            if (stored && !m_mending)
                m_pos = end; // the common case: the block grows where it lies
            else
                Take(end, stored);
            continue;
        }
        if (!m_eof) {
            Refill();
            continue;
        }
        // The file's last line may lack its end; the mender closes it.
        if (m_pos < m_filled)
            Take(m_filled, false);
        if (!m_finished) {
            m_finished = true;
            if (!m_mender.AtLineStart())
                Take(m_pos, false);
            if (m_mending)
                m_mender.Finish(m_mended);
        }
        break;
    }
    if (m_mending)
        return m_mended;
    const std::string_view block(m_buffer.get() + m_start, m_pos - m_start);
    m_start = m_pos;
    return block;
}

void MessageDataReader::Take(std::size_t end, bool unchanged)
{
    if (unchanged && !m_mending) {
        m_pos = end; // the block grows where it lies
        return;
    }
    if (!m_mending) {
        m_mended.assign(m_buffer.get() + m_start, m_pos - m_start);
        m_mending = true;
    }
    const std::string_view bytes(m_buffer.get() + m_pos, end - m_pos);
    if (unchanged)
        m_mended.append(bytes);
    else
        m_mender.Add(bytes, m_mended);
    m_pos = end;
    m_start = end;
}

void MessageDataReader::Refill()
{
    if (m_filled - m_start == kBufferBytes)
        Take(m_filled, false); // a line longer than the buffer: on, piece by piece
    if (m_start > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_start, m_filled - m_start);
        m_pos -= m_start;
        m_filled -= m_start;
        m_start = 0;
    }
    const std::size_t n = ReadSome(m_fd.Get(), m_buffer.get() + m_filled, kBufferBytes - m_filled, m_fileName);
    // A message file is a regular file: a read shorter than asked reached
    // its end, and one more read would only say so.
    if (n < kBufferBytes - m_filled)
        m_eof = true;
    m_filled += n;
}

} // namespace kavrin
