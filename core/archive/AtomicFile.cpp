#include "core/archive/AtomicFile.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kavrin {

namespace {

int CreateExclusive(const std::string& name)
{
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

} // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)), temporary_(target_ + ".new")
{
    int fd = CreateExclusive(temporary_);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by a crash during an earlier save: its content was
        // never put in place, so it holds nothing that is not in the target.
        ::unlink(temporary_.c_str());
        fd = CreateExclusive(temporary_);
    }
    if (fd < 0)
        throw ccException(FileErrorText(temporary_, errno));
    fd_ = UniqueFd(fd);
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
