#include "mail/message/MessageDataReader.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"
#include "mail/message/CrOrLfSearch.h"
#include "mail/message/CleanLineWalk.h"

#include <fcntl.h>


#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kavrin {

namespace {
// Four blocks: the rest of a block and a line's start are moved to the
// front once per three blocks read at most.
constexpr std::size_t kBufferBytes = 4 * MessageDataReader::kBlockBytes;

// Bytes read beyond what a block needs at least: the block's last line
// ends in them (most lines are far shorter), and only what is left of
// them after the block is moved to the buffer's front.
constexpr std::size_t kLineSlack = 4 * 1024;

// The end of the run of stored lines (see IsStoredLine) from the line
// start `from`, taking lines while they start before `enough`. The run
// stops before a line that is not stored form or whose end is not before
// `end`. Blocks of text whose line ends are all CR LF and none of whose
// lines begins with "." are taken whole; the lines of any other block are
// looked at one by one, each with one search for its first CR or LF,
// which must be its CR LF.
const char* StoredLinesEnd(const char* from, const char* enough, const char* end)
{
    static const mail_lines::CleanLineWalk walk = mail_lines::BestCleanLineWalk();
    const mail_lines::CrOrLfSearch find = mail_lines::BestCrOrLfSearch();
    // Where the stored line at `line` is followed by the next, or nullptr
    // when it is not stored form or does not end before `end`.
    const auto nextLine = [&find, end](const char* line) -> const char* {
        if (end - line < 2 || (line[0] == '.' && line[1] != '.'))
            return nullptr;
        const char* const at = find(line, end);
        if (end - at < 2 || at[0] != '\r' || at[1] != '\n')
            return nullptr;
        return at + 2;
    };
    const char* line = from;
    while (line < enough) {
        // Whole blocks of lines, then the line where they stop, or the
        // lines of the block that stopped them ("..", a leading dot
        // doubled, is stored form too); blocks go on after those.
        const char* const limit = std::min(enough, end);
        line += walk(line, limit).bytes;
        if (line >= enough)
            break;
        const char* const blockEnd = std::min(line + mail_lines::kCleanBlockBytes, enough);
        do {
            const char* const next = nextLine(line);
            if (!next)
                return line;
            line = next;
        } while (line < blockEnd);
    }
    return line;
}

// The same end for a text known to be stored lines (StoredLinesEnd's
// result for such a text, found without a look at its lines): after the
// line that holds the byte before `enough`, or, where that line does not
// end before `end`, after the last line end before it.
const char* KnownLinesEnd(const char* from, const char* enough, const char* end)
{
    if (from >= enough)
        return from;
    const char* const last = enough - 1;
    if (const auto* lf = static_cast<const char*>(std::memchr(last, '\n', static_cast<std::size_t>(end - last))))
        return lf + 1;
    if (const auto* lf = static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(last - from))))
        return lf + 1;
    return from;
}
} // namespace

MessageDataReader MessageDataReader::OpenOrThrow(const std::string& fileName, Lines lines)
{
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        throw ccException(FileErrorText(fileName, errno));
    return MessageDataReader(std::move(fd), fileName, lines);
}

MessageDataReader::MessageDataReader(UniqueFd fd, std::string fileName, Lines lines)
    // Not zero-filled: every byte looked at was read into it first.
    : m_fd(std::move(fd)), m_fileName(std::move(fileName)), m_buffer(std::make_unique_for_overwrite<char[]>(kBufferBytes)),
      m_knownStored(lines == Lines::Stored)
{
}

std::string_view MessageDataReader::Next()
{
    m_start = m_pos;
    m_mending = false;
    m_mended.clear();
    while (BlockSize() < kBlockBytes) {
        if (!m_mending && m_mender.AtLineStart()) {
            // The common case: the block grows where it lies, as far as
            // whole stored lines go; the lines below see only the rest.
            const char* const buffer = m_buffer.get();
            const std::size_t enough = std::min(m_start + kBlockBytes, m_filled);
            const auto linesEnd = m_knownStored ? KnownLinesEnd : StoredLinesEnd;
            m_pos = static_cast<std::size_t>(linesEnd(buffer + m_pos, buffer + enough, buffer + m_filled) - buffer);
            if (BlockSize() >= kBlockBytes)
                break;
        }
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
    // As much as the block begun at m_start needs, and its last line
    // (kLineSlack), or a block more for a line that goes on beyond that:
    // a block then ends a little before the read did, and what moves to
    // the front when the buffer is used up is that little, not a block.
    const std::size_t needed = m_start + kBlockBytes + kLineSlack;
    const std::size_t wanted = needed > m_filled ? needed - m_filled : kBlockBytes;
    if (kBufferBytes - m_filled < wanted && m_start > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_start, m_filled - m_start);
        m_pos -= m_start;
        m_filled -= m_start;
        m_start = 0;
    }
    const std::size_t asked = std::min(wanted, kBufferBytes - m_filled);
    const std::size_t n = ReadSome(m_fd.Get(), m_buffer.get() + m_filled, asked, m_fileName);
    // A message file is a regular file: a read shorter than asked reached
    // its end, and one more read would only say so.
    if (n < asked)
        m_eof = true;
    m_filled += n;
}

} // namespace kavrin
