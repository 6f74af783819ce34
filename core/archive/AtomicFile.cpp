#include "core/archive/AtomicFile.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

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
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Chosen once per process, so that no other process (an earlier run with
// the same process id included) uses the same temporary names.
const std::string& ProcessSuffix()
{
    static const std::string suffix = [] {
        std::uint64_t value = 0;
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
    for (int n = 0; n < kTemporaryAttempts; ++n)
        names.push_back(target + ".new-" + ProcessSuffix() + (n == 0 ? "" : "-" + std::to_string(n)));
    return names;
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target))
{
    // A name that is taken belongs to someone else (another writer of this
    // process, or whoever made it): it is skipped, never removed.
    int error = EEXIST;
    for (const std::string& name : TemporaryNames(target_)) {
        temporary_ = name;
        const int fd = CreateExclusive(temporary_);
        if (fd >= 0) {
            fd_ = UniqueFd(fd);
            return;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    throw ccException(FileErrorText(temporary_, error));
}

AtomicFile::~AtomicFile()
{
    if (!committed_) {
        fd_.Reset();
        ::unlink(temporary_.c_str());
    }
}

void AtomicFile::Write(std::string_view data)
{
    if (!fd_)
        throw ccException(temporary_ + ": already closed");
    WriteAll(fd_.Get(), data, temporary_);
}

void AtomicFile::Commit()
{
    if (!fd_)
        throw ccException(temporary_ + ": already closed");
    if (::fsync(fd_.Get()) != 0)
        throw ccException(FileErrorText(temporary_, errno));
    if (!fd_.Close())
        throw ccException(FileErrorText(temporary_, errno));
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw ccException(FileErrorText(target_, errno));
    committed_ = true;
}

} // namespace kavrin
