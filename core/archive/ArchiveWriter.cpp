/*
 * Serialises values into m_buffer, which is the whole stream in memory mode and a staging area
 * when a file is set. Writes append first, then FlushIfFull hands the buffer on once it holds
 * 65536 bytes. A shorter remainder reaches the file only through Flush, which must therefore run
 * before the commit.
 */
#include "core/archive/ArchiveWriter.h"

#include "core/archive/AtomicFile.h"

namespace kavrin {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

template <typename T>
void AppendLittleEndian(std::string& out, T value)
{
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<char>(v & 0xFF);
        v = static_cast<decltype(v)>(v >> 8);
    }
    out.append(bytes, sizeof bytes);
}

} // namespace

ArchiveWriter::ArchiveWriter(AtomicFile& file) : m_file(&file)
{
    m_buffer.reserve(kFlushAt * 2);
}

void ArchiveWriter::Put(std::string_view bytes)
{
    m_buffer.append(bytes);
    FlushIfFull();
}

void ArchiveWriter::FlushIfFull()
{
    if (m_file && m_buffer.size() >= kFlushAt)
        Flush();
}

void ArchiveWriter::WriteInt(int32_t value)
{
    AppendLittleEndian(m_buffer, value);
    FlushIfFull();
}

void ArchiveWriter::WriteTime(int64_t value)
{
    AppendLittleEndian(m_buffer, value);
    FlushIfFull();
}

void ArchiveWriter::WriteString(std::string_view text)
{
    // The length prefix goes straight into the buffer, the text after it.
    const std::size_t length = text.size();
    // Length 254 is the single byte FE, 255 becomes FF FF 00. 0xFFFE already takes the four-byte
    // form, because ArchiveReader refuses that value in the two-byte field as a wide string.
    if (length < 0xFF) {
        m_buffer.push_back(static_cast<char>(length));
    } else if (length < 0xFFFE) {
        m_buffer.push_back('\xFF');
        AppendLittleEndian(m_buffer, static_cast<uint16_t>(length));
    } else {
        m_buffer.push_back('\xFF');
        AppendLittleEndian(m_buffer, static_cast<uint16_t>(0xFFFF));
        AppendLittleEndian(m_buffer, static_cast<uint32_t>(length));
    }
    Put(text);
}

void ArchiveWriter::Flush()
{
    if (!m_file || m_buffer.empty())
        return;
    m_file->Write(m_buffer);
    m_buffer.clear();
}

} // namespace kavrin
