/*
 * Sends one status datagram to the address in NOTIFY_SOCKET, opening and closing a socket for each
 * report, so no state is kept between calls. An unset or empty variable counts as success.
 */
#include "platform/control/SdNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrin {

bool SdNotifyExpected()
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    return path && *path;
}

bool SdNotify(std::string_view state, std::string* error)
{
    const char* env = std::getenv("NOTIFY_SOCKET");
    if (!env || !*env)
        return true;
    const std::string path = env;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (path[0] != '/' && path[0] != '@')
        return fail("unsupported NOTIFY_SOCKET address " + path);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so the zeroed structure still supplies the NUL after
    // the copied bytes.
    if (path.size() >= sizeof address.sun_path)
        return fail("NOTIFY_SOCKET path too long");
    std::memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    // An abstract name is delimited by the address length, not by a NUL. "@abc" counts 4 bytes, a
    // zero and "abc"; passing the full structure size would make the trailing zeros part of the
    // name.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    ssize_t sent;
    do
        sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    while (sent < 0 && errno == EINTR);
    // Saved before close, which may change errno.
    const int sendError = errno;
    ::close(fd);
    if (sent < 0 || static_cast<std::size_t>(sent) != state.size())
        return fail(std::string("sendto ") + path + ": " + std::strerror(sendError));
    return true;
}

} // namespace kavrin
