/*
 * Wraps read, write and writev for callers that want all bytes written or an error. The write
 * loops drop from the front of their views what the kernel took, since it may take less than
 * offered, and repeat a call that a signal interrupted. TryWriteAll leaves the reason in errno,
 * which WriteAll turns into an exception through ThrowFileError.
 */
#include "core/archive/FileIo.h"

#include "core/archive/NoSpaceLeft.h"
#include "core/ccException.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kavrin {

std::string FileErrorText(const std::string& fileName, int error)
{
    return fileName + ": " + std::strerror(error);
}

void ThrowFileError(const std::string& fileName, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        throw NoSpaceLeft(FileErrorText(fileName, error));
    throw ccException(FileErrorText(fileName, error));
}

bool TryWriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void WriteAll(int fd, std::string_view data, const std::string& fileName)
{
    if (!TryWriteAll(fd, data))
        ThrowFileError(fileName, errno);
}

void WriteAll(int fd, std::string_view first, std::string_view second, const std::string& fileName,
              std::size_t& written)
{
    while (!first.empty() || !second.empty()) {
        ssize_t n = 0;
        if (!first.empty() && !second.empty()) {
            // iovec has no const form; writev only reads through these pointers.
            iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                              {const_cast<char*>(second.data()), second.size()}};
            n = ::writev(fd, parts, 2);
        } else {
            const std::string_view rest = first.empty() ? second : first;
            n = ::write(fd, rest.data(), rest.size());
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError(fileName, errno);
        }
        const auto bytes = static_cast<std::size_t>(n);
        // Counted before the next call can fail, so the caller's total is right when
        // ThrowFileError leaves the loop.
        written += bytes;
        // With 10 and 20 bytes waiting and 14 taken, first loses 10 and second 4.
        const std::size_t fromFirst = std::min(bytes, first.size());
        first.remove_prefix(fromFirst);
        second.remove_prefix(bytes - fromFirst);
    }
}

// Returns after one successful read, so a count below size does not yet mean the end of the file.
std::size_t ReadSome(int fd, char* buffer, std::size_t size, const std::string& fileName)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw ccException(FileErrorText(fileName, errno));
    }
}

} // namespace kavrin
