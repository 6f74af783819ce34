/*
 * Computes CRC-32 values for files and short texts over one shared lookup table built at compile
 * time. Both public computations start the register at kCrc32Start, feed it through Crc32Update
 * and complement it once at the end. The file variant also turns open and read failures into
 * Windows-style codes through WindowsErrorFromErrno. No call changes shared state, so calls do not
 * depend on each other.
 */
#include "core/codec/Crc32.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Entry i is what eight single-bit steps make of the byte value i. For i = 0x80, seven plain
// shifts give 1, and the eighth shifts out that bit and leaves 0xEDB88320.
constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = MakeTable();

constexpr std::size_t kBlockSize = 40960;

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, so copying is ruled out.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

namespace kavrin {

// The register goes in and comes out uncomplemented, which lets the result of one block be passed
// in with the next.
std::uint32_t Crc32Update(std::uint32_t reg, std::span<const std::uint8_t> bytes)
{
    for (const std::uint8_t b : bytes)
        reg = kTable[(reg ^ b) & 0xFF] ^ (reg >> 8);
    return reg;
}

// The fallback is returned for an errno without a mapping, so the caller decides what an unmapped
// failure means: ComputeFileCrc passes 31 for open and 30 for read.
std::uint32_t WindowsErrorFromErrno(int err, std::uint32_t fallback)
{
    switch (err) {
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return kErrorAccessDenied;
    default:
        return fallback;
    }
}

} // namespace kavrin

std::uint32_t CCrc32Static::ComputeFileCrc(const std::string& path, std::uint32_t& crc)
{
    // Cleared first so that the early returns below also leave 0. An empty file gives 0 with
    // result 0 too, so only the return value tells success from failure.
    crc = 0;
    std::uint32_t reg = kavrin::kCrc32Start;
    std::uint32_t result = 0;
    try {
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0)
            return kavrin::WindowsErrorFromErrno(errno, kavrin::kErrorGeneralFailure);
        // A folder opens on Linux but cannot be read; Windows refuses it at once.
        struct stat st {};
        if (::fstat(file.get(), &st) == 0 && S_ISDIR(st.st_mode))
            return kavrin::kErrorAccessDenied;
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        std::vector<std::uint8_t> block(kBlockSize);
        for (;;) {
            const ssize_t n = ::read(file.get(), block.data(), block.size());
            if (n < 0) {
                // A signal interrupted the read before any data arrived; the register is still
                // right and the read is repeated.
                if (errno == EINTR)
                    continue;
                // A CRC over part of the file would pass for the real one.
                result = kavrin::WindowsErrorFromErrno(errno, kavrin::kErrorReadFault);
                break;
            }
            if (n == 0)
                break;
            reg = kavrin::Crc32Update(reg, std::span(block.data(), static_cast<std::size_t>(n)));
            std::this_thread::yield();
        }
    } catch (...) {
        // Allocating the block can throw, for instance; the exception becomes an error code here
        // and does not reach the caller.
        result = kavrin::kErrorCrcException;
    }
    if (result == 0)
        crc = ~reg;
    return result;
}

std::uint32_t CCrc32Static::ComputeStringCrc(std::string_view text, std::uint32_t& crc)
{
    const std::size_t end = text.find('\0');
    // "ab", NUL, "cd" gives the CRC of "ab"; an empty text gives 0.
    if (end != std::string_view::npos)
        text = text.substr(0, end);
    crc = ~kavrin::Crc32Update(kavrin::kCrc32Start,
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return 0;
}

bool CCrc32Static::QueryFileSize(int fd, std::uint64_t& size)
{
    size = 0;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}
