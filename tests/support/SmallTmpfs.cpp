/*
 * Mounts a size-limited tmpfs in the constructor, keeps the outcome for the caller instead of
 * throwing, and unmounts in the destructor only what it mounted.
 */
#include "tests/support/SmallTmpfs.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace kavrin::test {

SmallTmpfs::SmallTmpfs(std::filesystem::path folder, std::uint64_t bytes) : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("kavrin-test", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_mounted = true;
    else
        m_error = std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs()
{
    // A process of the test that still holds a file there must not keep the
    // mount: it goes once that process does.
    if (m_mounted && ::umount2(m_folder.c_str(), 0) != 0)
        (void)::umount2(m_folder.c_str(), MNT_DETACH);
}

// Needs Mounted() to be true, as statvfs measures whatever file system holds the folder. Only
// whole 4096-byte blocks are written, so the rest is rounded up: with 1048576 bytes free and
// 100000 to leave, 231 blocks go in and 102400 bytes stay.
void SmallTmpfs::FillUpTo(std::uint64_t leftBytes) const
{
    struct statvfs fs {};
    if (::statvfs(m_folder.c_str(), &fs) != 0)
        return;
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bfree) * fs.f_frsize;
    if (free <= leftBytes)
        return;
    // Appending lets a later call with a smaller rest extend the same file.
    std::ofstream filler(m_folder / "filler.bin", std::ios::binary | std::ios::app);
    const std::string block(4096, 'f');
    for (std::uint64_t n = 0; n < (free - leftBytes) / block.size(); ++n)
        filler.write(block.data(), static_cast<std::streamsize>(block.size()));
}

} // namespace kavrin::test
