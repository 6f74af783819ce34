/*
 * Fills a temporary file next to the target and renames it once its content is flushed and closed.
 * The constructor creates the file, Write adds to it, and one of the two commit methods ends the
 * work; the descriptor is closed by then, so a later Write or commit throws. m_committed tells the
 * destructor whether the temporary name is still its own to unlink.
 */
#include "core/archive/AtomicFile.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"
#include "platform/files/RenameNoReplace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kavrin {

namespace {

int CreateExclusive(const std::string& name)
{
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, which sends the
    // constructor on to its next name.
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Chosen once per process, so that no other process (an earlier run with
// the same process id included) uses the same temporary names.
const std::string& ProcessSuffix()
{
    static const std::string suffix = [] {
        std::uint64_t value = 0;
        // GRND_NONBLOCK keeps startup from waiting for the kernel's random pool; without a full
        // result, process id and clock stand in.
        if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
            value = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return std::string(text);
    }();
    return suffix;
}

} // namespace

std::vector<std::string> AtomicFile::TemporaryNames(const std::string& target)
{
    std::vector<std::string> names;
    // The first name carries no number, the others end in -1 to -7.
    for (int n = 0; n < kTemporaryAttempts; ++n)
        names.push_back(target + ".new-" + ProcessSuffix() + (n == 0 ? "" : "-" + std::to_string(n)));
    return names;
}

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target))
{
    // A name that is taken belongs to someone else (another writer of this
    // process, or whoever made it): it is skipped, never removed.
    int error = EEXIST;
    for (const std::string& name : TemporaryNames(m_target)) {
        m_temporary = name;
        const int fd = CreateExclusive(m_temporary);
        if (fd >= 0) {
            m_fd = UniqueFd(fd);
            return;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    throw ccException(FileErrorText(m_temporary, error));
}

AtomicFile::~AtomicFile()
{
    // Does not run when the constructor throws, so a name that was already taken is not unlinked.
    if (!m_committed) {
        m_fd.Reset();
        ::unlink(m_temporary.c_str());
    }
}

void AtomicFile::Write(std::string_view data)
{
    if (!m_fd)
        throw ccException(m_temporary + ": already closed");
    WriteAll(m_fd.Get(), data, m_temporary);
}

void AtomicFile::FlushAndClose()
{
    if (!m_fd)
        throw ccException(m_temporary + ": already closed");
    // Must come before the rename: otherwise a power loss could leave the target's name on
    // incomplete content.
    if (::fsync(m_fd.Get()) != 0)
        throw ccException(FileErrorText(m_temporary, errno));
    if (!m_fd.Close())
        throw ccException(FileErrorText(m_temporary, errno));
}

void AtomicFile::Commit()
{
    FlushAndClose();
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw ccException(FileErrorText(m_target, errno));
    m_committed = true;
}

void AtomicFile::CommitWithoutReplacing()
{
    FlushAndClose();
    if (const int error = RenameNoReplace(m_temporary, m_target); error != 0)
        throw ccException(FileErrorText(m_target, error));
    // Set before the folder is flushed: a failure below still throws, but the file already bears
    // the target's name.
    m_committed = true;
    const std::size_t slash = m_target.rfind('/');
    // "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    const UniqueFd entries(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries || ::fsync(entries.Get()) != 0)
        throw ccException(FileErrorText(folder, errno));
}

} // namespace kavrin
