/*
 * Asks statvfs afresh on each query and turns the answer into a byte count or a yes or no;
 * RoomText words such a count.
 */
#include "platform/files/FreeSpace.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace kavrin {

namespace {

struct Room {
    std::uint64_t bytes;
    bool noFiles;
};

std::optional<Room> RoomOn(const std::string& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0)
        return std::nullopt;
    // Root may write into the blocks and files a file system keeps back.
    const bool privileged = ::geteuid() == 0;
    // Block counts are in units of f_frsize: 1000 free blocks of 4096 give 4096000 bytes.
    const std::uint64_t blocks = privileged ? fs.f_bfree : fs.f_bavail;
    const std::uint64_t files = privileged ? fs.f_ffree : fs.f_favail;
    // A file system without a count of files reports 0 of 0.
    return Room{blocks * static_cast<std::uint64_t>(fs.f_frsize), fs.f_files != 0 && files == 0};
}

} // namespace

std::optional<std::uint64_t> FreeBytesOn(const std::string& folder)
{
    const std::optional<Room> room = RoomOn(folder);
    if (!room)
        return std::nullopt;
    return room->bytes;
}

bool NoRoomOn(const std::string& folder, std::uint64_t neededBytes)
{
    const std::optional<Room> room = RoomOn(folder);
    // A failed query answers false: the disk is not known to be full.
    return room && (room->bytes < neededBytes || room->noFiles);
}

std::string RoomText(std::uint64_t bytes)
{
    constexpr std::uint64_t kKb = 1024;
    if (bytes < kKb)
        return std::to_string(bytes) + " bytes";
    // Division rounds down, and KB is kept below 10 MB for precision: 10485759 bytes give "10239
    // KB", 10485760 give "10 MB".
    if (bytes < 10 * kKb * kKb)
        return std::to_string(bytes / kKb) + " KB";
    return std::to_string(bytes / (kKb * kKb)) + " MB";
}

} // namespace kavrin
