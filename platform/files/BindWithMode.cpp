/*
 * Sets the umask and binds on a helper thread joined before result is read, so result needs no
 * lock; mode 0660 gives umask 0117.
 */
#include "platform/files/BindWithMode.h"

#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace kavrin {

int BindWithMode(int fd, const sockaddr* address, socklen_t length, mode_t mode)
{
    int result = 0;
    std::thread binder([&] {
        if (::unshare(CLONE_FS) != 0) {
            result = errno;
            return;
        }
        (void)::umask(static_cast<mode_t>(~mode & 0777));
        result = ::bind(fd, address, length) == 0 ? 0 : errno;
    });
    binder.join();
    return result;
}

} // namespace kavrin
