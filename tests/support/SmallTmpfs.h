// SmallTmpfs: a file system of a few megabytes mounted on a folder while
// the object lives, to fill a disk for real (the kernel then answers writes
// with ENOSPC). Mounting takes root; Mounted() says whether it worked, and
// a test that cannot have one skips. The folder keeps what it held before
// out of sight meanwhile and gets it back at the unmount.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavrin::test {

class SmallTmpfs {
public:
    SmallTmpfs(std::filesystem::path folder, std::uint64_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    [[nodiscard]] bool Mounted() const { return m_mounted; }
    // Why the mount failed.
    [[nodiscard]] const std::string& Error() const { return m_error; }
    // Fills it up to `leftBytes` with a file of its own.
    void FillUpTo(std::uint64_t leftBytes) const;

private:
    std::filesystem::path m_folder;
    bool m_mounted = false;
    std::string m_error;
};

} // namespace kavrin::test
