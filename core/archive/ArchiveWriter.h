// ArchiveWriter: the little-endian archive stream of the state files, as
// the framework's archive wrote it: ints of 4 bytes, times of 8 bytes,
// strings as a length prefix (1 byte below 255; 0xFF + 2 bytes below
// 0xFFFE; 0xFF 0xFF 0xFF + 4 bytes beyond) and their bytes, no terminator.
// It writes into memory, or buffered into an AtomicFile; Flush() pushes
// the buffer out (the owner commits the file afterwards).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

class AtomicFile;

class ArchiveWriter {
public:
    ArchiveWriter() = default;                 // into memory: see Bytes()
    explicit ArchiveWriter(AtomicFile& file);  // buffered into the file

    void WriteInt(int32_t value);
    void WriteTime(int64_t value);
    void WriteFlag(bool value) { WriteInt(value ? 1 : 0); }
    void WriteString(std::string_view text);

    // Writes what is buffered into the file; throws ccException on failure.
    void Flush();

    // The stream written so far (memory mode only).
    const std::string& Bytes() const { return m_buffer; }

private:
    void Put(std::string_view bytes);
    void FlushIfFull();

    AtomicFile* m_file = nullptr;
    std::string m_buffer;
};

} // namespace kavrin
