/*
 * Parses ints, times and length-prefixed strings out of one window, m_buffer, which holds either
 * the whole input or the latest block of a file. The typed reads end in Read or Skip, which check
 * the count against BytesLeft(), then take bytes between m_pos and m_filled and call Refill when
 * the window is used up. m_consumed runs on across windows and gives both the bytes left and the
 * offset in error texts.
 */
#include "core/archive/ArchiveReader.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kavrin {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

// The whole input counts as filled and m_fd stays closed, so Refill has nothing to add.
ArchiveReader::ArchiveReader(std::string_view bytes, std::string name)
    : m_name(std::move(name)), m_buffer(bytes), m_filled(bytes.size()), m_size(bytes.size())
{
}

// m_filled stays 0, so the first read goes through Refill.
ArchiveReader::ArchiveReader(UniqueFd fd, uint64_t size, std::string name)
    : m_fd(std::move(fd)), m_name(std::move(name)), m_buffer(kBufferSize, '\0'), m_size(size)
{
}

std::optional<ArchiveReader> ArchiveReader::OpenFile(const std::string& path)
{
    // The files read here lie in the service's program folder: a link in a
    // file's place is not followed, and is no file of the folder's either.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        // O_NOFOLLOW makes open fail with ELOOP on a link; other open errors count as no file.
        if (errno == ELOOP)
            throw ccException(FormatResourceMessage(TextId::NotARegularFile, path));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        throw ccException(FileErrorText(path, errno));
    // A folder can be opened read-only too, so the open alone proves nothing about the type.
    if (!S_ISREG(st.st_mode))
        throw ccException(FormatResourceMessage(TextId::NotARegularFile, path));
    return ArchiveReader(std::move(fd), static_cast<uint64_t>(st.st_size), path);
}

void ArchiveReader::Damaged(int whatTextId) const
{
    throw ccException(
        FormatResourceMessage(TextId::FileDamagedAt, m_name, FormatResourceMessage(whatTextId), m_consumed));
}

bool ArchiveReader::Refill()
{
    if (!m_fd)
        return false;
    m_pos = 0;
    m_filled = ReadSome(m_fd.Get(), m_buffer.data(), m_buffer.size(), m_name);
    return m_filled > 0;
}

void ArchiveReader::Read(char* out, std::size_t count)
{
    if (count > BytesLeft())
        Damaged(TextId::FileEndsInsideRecord);
    while (count > 0) {
        // m_size was taken at opening. A file cut short since then passes the check above and runs
        // out of data here.
        if (m_pos == m_filled && !Refill())
            Damaged(TextId::FileShorterThanBefore);
        const std::size_t n = std::min(count, m_filled - m_pos);
        std::memcpy(out, m_buffer.data() + m_pos, n);
        m_pos += n;
        out += n;
        count -= n;
        m_consumed += n;
    }
}

void ArchiveReader::Skip(uint64_t count)
{
    if (count > BytesLeft())
        Damaged(TextId::FileEndsInsideRecord);
    while (count > 0) {
        if (m_pos == m_filled && !Refill())
            Damaged(TextId::FileShorterThanBefore);
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(count, m_filled - m_pos));
        m_pos += n;
        count -= n;
        m_consumed += n;
    }
}

template <typename T>
T ArchiveReader::ReadLittleEndian()
{
    unsigned char bytes[sizeof(T)];
    Read(reinterpret_cast<char*>(bytes), sizeof(T));
    std::make_unsigned_t<T> v = 0;
    // Goes from the last byte to the first: 34 12 gives 0x12, then 0x1234. The unsigned type keeps
    // the sign bit out of the shifts.
    for (std::size_t i = sizeof(T); i-- > 0;)
        v = static_cast<std::make_unsigned_t<T>>((v << 8) | bytes[i]);
    return static_cast<T>(v);
}

int32_t ArchiveReader::ReadInt()
{
    return ReadLittleEndian<int32_t>();
}

int64_t ArchiveReader::ReadTime()
{
    return ReadLittleEndian<int64_t>();
}

// Each field at its highest value hands over to a wider one: 05 is 5, FF 2C 01 is 300, and FF FF
// FF 00 00 01 00 is 65536.
uint64_t ArchiveReader::ReadLength()
{
    const auto first = ReadLittleEndian<uint8_t>();
    if (first < 0xFF)
        return first;
    const auto second = ReadLittleEndian<uint16_t>();
    if (second == 0xFFFE)
        Damaged(TextId::FileHoldsWideString);
    if (second < 0xFFFF)
        return second;
    const auto third = ReadLittleEndian<uint32_t>();
    if (third == 0xFFFFFFFFu)
        Damaged(TextId::FileStringOver4GB);
    return third;
}

std::string ArchiveReader::ReadBytes(uint64_t length)
{
    // Bounded by what the file still holds, so a damaged length cannot ask
    // for more memory than the file's own size.
    if (length > BytesLeft())
        Damaged(TextId::FileStringPastEnd);
    std::string text(static_cast<std::size_t>(length), '\0');
    Read(text.data(), text.size());
    return text;
}

std::string ArchiveReader::ReadString()
{
    return ReadBytes(ReadLength());
}

std::optional<std::string> ArchiveReader::ReadStringUpTo(std::size_t maxLength)
{
    const uint64_t length = ReadLength();
    if (length > maxLength) {
        // The prefix is already consumed, so the text must be passed over too, or the next read
        // would start inside it.
        Skip(length);
        return std::nullopt;
    }
    return ReadBytes(length);
}

void ArchiveReader::SkipString()
{
    Skip(ReadLength());
}

} // namespace kavrin
