// ArchiveReader: reads the little-endian archive stream that ArchiveWriter
// writes, from memory or from a file (buffered, never loaded whole). The
// stream is untrusted: every length, and every read, is checked against
// the bytes left, so a damaged or truncated file ends in a ccException
// naming the file, never in a huge allocation or a read past the end.
#pragma once

#include "core/archive/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

class ArchiveReader {
public:
    // Reads a copy of the bytes; name appears in error texts.
    explicit ArchiveReader(std::string_view bytes, std::string name = "archive");

    // Nothing when the file cannot be opened for reading (as before a first
    // save); throws ccException when it is there but cannot be read.
    [[nodiscard]] static std::optional<ArchiveReader> OpenFile(const std::string& path);

    ArchiveReader(ArchiveReader&&) = default;
    ArchiveReader& operator=(ArchiveReader&&) = default;

    [[nodiscard]] int32_t ReadInt();
    [[nodiscard]] int64_t ReadTime();
    // Any non-zero int reads as true.
    [[nodiscard]] bool ReadFlag() { return ReadInt() != 0; }
    [[nodiscard]] std::string ReadString();
    // The next string when it is at most maxLength bytes long; a longer
    // one is skipped without being held, and the result is empty.
    [[nodiscard]] std::optional<std::string> ReadStringUpTo(std::size_t maxLength);
    void SkipString();

    [[nodiscard]] uint64_t BytesLeft() const { return m_size - m_consumed; }
    [[nodiscard]] const std::string& Name() const { return m_name; }

private:
    ArchiveReader(UniqueFd fd, uint64_t size, std::string name);

    void Read(char* out, std::size_t count);
    void Skip(uint64_t count);
    uint64_t ReadLength();
    std::string ReadBytes(uint64_t length);
    [[noreturn]] void Damaged(int whatTextId) const;
    bool Refill();
    template <typename T>
    T ReadLittleEndian();

    UniqueFd m_fd;
    std::string m_name;
    std::string m_buffer;
    std::size_t m_pos = 0;         
    std::size_t m_filled = 0;   
    uint64_t m_size = 0;             
    uint64_t m_consumed = 0;     
};

} // namespace kavrin
