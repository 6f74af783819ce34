// Binding a Unix socket so that its file has a given mode from the start.
// The file takes its mode from the umask at bind(); a chmod() by name after
// it would act on whatever that name leads to by then, which another user
// of the folder can change. The umask is the process's, so the bind runs on
// a short thread of its own that stops sharing the umask with the others
// (unshare CLONE_FS): no other thread ever creates a file under it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

namespace kavrin {

// bind(fd, address, length) with the socket file's mode `mode` (0660: the
// service's user and group). 0, or the errno of the failure.
[[nodiscard]] int BindWithMode(int fd, const sockaddr* address, socklen_t length, mode_t mode);

} // namespace kavrin
