#include "core/archive/FileIo.h"

#include "core/ccException.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrin {

std::string FileErrorText(const std::string& fileName, int error)
{
    return fileName + ": " + std::strerror(error);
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
        throw ccException(FileErrorText(fileName, errno));
}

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
