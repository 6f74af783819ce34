/*
 * Writes, extends, syncs and reads files that consist of a version, an entry count and the
 * entries, while callers supply the code for a single entry. A full save goes through AtomicFile
 * and takes effect at its Commit; the in-place functions write at a byte offset the caller kept
 * from an earlier write. Those two don't sync, so SyncStateFile has to follow when the data must
 * be on disk. Failures are thrown as ccException up to LogStateFileFailure, which turns them into
 * log lines and a false result.
 */
#include "mail/state/StateFile.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "mail/MailLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>

namespace kavrin {

// The count goes into the head before writeEntries runs and isn't compared with what it writes, so
// the caller must pass exactly the number of entries it will write.
void SaveStateFile(const std::string& fileName, int32_t version, std::size_t count,
                   const std::function<void(ArchiveWriter&)>& writeEntries)
{
    // The head stores the count as an int32, so a larger one is refused before any file is
    // touched.
    if (count > static_cast<std::size_t>(INT32_MAX))
        throw ccException(FormatResourceMessage(TextId::StateFileTooManyEntries, fileName));
    AtomicFile file(fileName);
    ArchiveWriter archive(file);
    archive.WriteInt(version);
    archive.WriteInt(static_cast<int32_t>(count));
    writeEntries(archive);
    // What the archive still holds must reach the file before Commit puts it in place.
    archive.Flush();
    file.Commit();
}

namespace {

constexpr off_t kCountOffset = 4; // after the version

// pwrite may take fewer bytes than asked: if 60 of 100 bytes at offset 200 are written, the next
// round writes the remaining 40 at 260. An interrupted call is repeated; a result of 0 counts as
// an I/O error, since the loop might otherwise never end.
void WriteAt(const UniqueFd& fd, off_t offset, std::string_view bytes, const std::string& fileName)
{
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd.Get(), bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ccException(FileErrorText(fileName, n < 0 ? errno : EIO));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
}

} // namespace

std::uint64_t AppendStateFileEntries(const std::string& fileName, std::uint64_t end, std::size_t newCount,
                                     std::string_view entries)
{
    if (newCount > static_cast<std::size_t>(INT32_MAX))
        throw ccException(FormatResourceMessage(TextId::StateFileTooManyEntries, fileName));
    // Version and count fill the first 8 bytes, so an end below that would write entries over the
    // head.
    if (end < 2 * sizeof(int32_t))
        throw ccException(FormatResourceMessage(TextId::StateFileNoEntriesEnd, fileName, end));
    // Without O_CREAT a missing file is an error here, and O_NOFOLLOW refuses a symbolic link as
    // the last part of the name.
    const UniqueFd fd(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.IsOpen())
        throw ccException(FileErrorText(fileName, errno));
    WriteAt(fd, static_cast<off_t>(end), entries, fileName);
    // An ArchiveWriter encodes the count, so its bytes have the same form as those from
    // SaveStateFile.
    ArchiveWriter count;
    count.WriteInt(static_cast<int32_t>(newCount));
    WriteAt(fd, kCountOffset, count.Bytes(), fileName);
    return end + entries.size();
}

// Leaves the count in the head as it is, unlike AppendStateFileEntries.
std::uint64_t WriteStateFileTail(const std::string& fileName, std::uint64_t end, std::string_view bytes)
{
    const UniqueFd fd(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.IsOpen())
        throw ccException(FileErrorText(fileName, errno));
    WriteAt(fd, static_cast<off_t>(end), bytes, fileName);
    const std::uint64_t newEnd = end + bytes.size();
    // With end 500 and 40 new bytes the file is cut at 540, whatever lay beyond. The cut comes
    // after the write, so a failed write removes nothing.
    if (::ftruncate(fd.Get(), static_cast<off_t>(newEnd)) != 0)
        throw ccException(FileErrorText(fileName, errno));
    return newEnd;
}

namespace {

// A static inside the function is made at first use, so it is ready even for a call during static
// initialisation. It starts empty, which selects the real sync.
std::function<void(const std::string&)>& ReplacedSync()
{
    static std::function<void(const std::string&)> sync;
    return sync;
}

} // namespace

void SetStateFileSync(std::function<void(const std::string&)> sync)
{
    ReplacedSync() = std::move(sync);
}

// The folder synced is the working directory, so fileName has to be a plain name in it.
void SyncStateFile(const std::string& fileName)
{
    if (ReplacedSync()) {
        ReplacedSync()(fileName);
        return;
    }
    const UniqueFd fd(::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.IsOpen()) {
        if (errno == ENOENT)
            return;
        throw ccException(FileErrorText(fileName, errno));
    }
    if (::fdatasync(fd.Get()) != 0)
        throw ccException(FileErrorText(fileName, errno));
    // A file written anew came by a rename: its folder entry too.
    const UniqueFd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen() || ::fsync(folder.Get()) != 0)
        throw ccException(FileErrorText(".", errno));
}

int32_t ReadEntryCount(ArchiveReader& archive)
{
    const int32_t count = archive.ReadInt();
    if (count < 0)
        throw ccException(FormatResourceMessage(TextId::StateFileNegativeCount, archive.Name()));
    return count;
}

// Entries have no length in front, so readEntry must consume a whole entry even when it returns
// false; otherwise the next one is read from the wrong place.
void LoadStateFile(const std::string& fileName, const std::function<bool(ArchiveReader&)>& readEntry,
                   std::size_t& dropped)
{
    auto archive = ArchiveReader::OpenFile(fileName);
    if (!archive)
        return;
    (void)archive->ReadInt(); // version, not looked at
    const int32_t count = ReadEntryCount(*archive);
    for (int32_t i = 0; i < count; ++i) {
        if (!readEntry(*archive))
            ++dropped;
    }
}

void LoadStateFileLogged(const MailLog& log, const std::string& fileName,
                         const std::function<bool(ArchiveReader&)>& readEntry)
{
    // Kept outside the step so that it survives an exception: if 2 entries were rejected before
    // the reader hit damage, both the failure and the 2 are logged.
    std::size_t dropped = 0;
    LogStateFileFailure(log, fileName, [&] { LoadStateFile(fileName, readEntry, dropped); });
    if (dropped > 0)
        log.WriteLog(FormatResourceMessage(TextId::DamagedStateEntriesDropped, static_cast<long long>(dropped),
                                           fileName));
}

// Only ccException and std::exception are caught; anything else thrown by the step passes through.
bool LogStateFileFailure(const MailLog& log, std::string_view logName,
                         const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const ccException& e) {
        log.WriteLog(FormatResourceMessage(TextId::FileReadWriteWarning, logName));
        log.WriteLog(e.GetReason());
    } catch (const std::exception& e) {
        log.WriteLog(FormatResourceMessage(TextId::FileReadWriteWarning, logName));
        log.WriteLog(e.what());
    }
    return false;
}

} // namespace kavrin
