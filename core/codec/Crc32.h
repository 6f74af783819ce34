// CRC-32 of ISO-HDLC / IEEE 802.3 (reflected, polynomial 0xEDB88320, start
// 0xFFFFFFFF, final complement), as the antivirus file lists carry it.
//
// CCrc32Static::ComputeFileCrc streams a file in 40960-byte blocks and yields
// the processor after each block, so a large engine folder never stalls the
// service thread for long. Its result is 0 or a Windows-style error code
// (2 file not found, 5 access denied, ...); whenever it is not 0 the CRC is 0,
// also when a read fails after the file was opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CCrc32Static {
public:
    virtual ~CCrc32Static() = default;

    // 0 and the file's CRC, or an error code and 0.
    [[nodiscard]] static std::uint32_t ComputeFileCrc(const std::string& path, std::uint32_t& crc);
    // The CRC of the text up to its first NUL; always 0.
    static std::uint32_t ComputeStringCrc(std::string_view text, std::uint32_t& crc);
    // The size of an open file; false (and 0) when it cannot be queried.
    [[nodiscard]] static bool QueryFileSize(int fd, std::uint64_t& size);
};

namespace kavrin {

constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;

// Folds bytes into a running CRC register (start with kCrc32Start and
// complement the register at the end).
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t reg, std::span<const std::uint8_t> bytes);

// Error codes of ComputeFileCrc, with the numbers of the Windows API that the
// antivirus file lists were designed around.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorCrcException = 23;
inline constexpr std::uint32_t kErrorReadFault = 30;
inline constexpr std::uint32_t kErrorGeneralFailure = 31;

// The Windows-style code for an errno value of open/read.
[[nodiscard]] std::uint32_t WindowsErrorFromErrno(int err, std::uint32_t fallback);

} // namespace kavrin
