/*
 * Translates socket errors between errno and Winsock numbers, keeps the last one for each thread,
 * and words them for messages. A failed system call leaves its reason in errno;
 * SetLastSocketErrorFromErrno maps that to the Winsock number, stores it for GetLastSocketError
 * and returns it. SocketErrorText goes the other way, turning the number back into an errno value
 * so that the system can describe it. The two mappings are not exact inverses, because several
 * errno values share one Winsock number.
 */
#include "platform/pump/WinsockErrors.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace kavrin {

namespace {
// Zero until this thread first records an error. Reading it does not clear it, so the number stays
// until the next set and means something only right after a failed call.
thread_local int t_lastSocketError = 0;
}

int WinsockErrorFromErrno(int err) noexcept
{
    switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    // A closed or negative descriptor gives EBADF, which callers see as WSAENOTSOCK (10038).
    // Mapped back, that number becomes ENOTSOCK, not EBADF.
    case EBADF: return WSAENOTSOCK;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
#if EAGAIN != EWOULDBLOCK
    // On systems where EAGAIN and EWOULDBLOCK are the same number, a second case label with that
    // value would not compile, hence the condition around this one.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
    case EINPROGRESS: // a non-blocking connect under way is "would block" in Winsock
        return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE: case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return err;
    }
}

int ErrnoFromWinsockError(int error) noexcept
{
    switch (error) {
    case WSAEINTR: return EINTR;
    case WSAEBADF: return EBADF;
    case WSAEACCES: return EACCES;
    case WSAEFAULT: return EFAULT;
    case WSAEINVAL: return EINVAL;
    case WSAEMFILE: return EMFILE;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEINPROGRESS: return EINPROGRESS;
    case WSAEALREADY: return EALREADY;
    case WSAENOTSOCK: return ENOTSOCK;
    case WSAEDESTADDRREQ: return EDESTADDRREQ;
    case WSAEMSGSIZE: return EMSGSIZE;
    case WSAEPROTOTYPE: return EPROTOTYPE;
    case WSAENOPROTOOPT: return ENOPROTOOPT;
    case WSAEPROTONOSUPPORT: return EPROTONOSUPPORT;
    case WSAEOPNOTSUPP: return EOPNOTSUPP;
    case WSAEAFNOSUPPORT: return EAFNOSUPPORT;
    case WSAEADDRINUSE: return EADDRINUSE;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAENETDOWN: return ENETDOWN;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAENETRESET: return ENETRESET;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAECONNRESET: return ECONNRESET;
    case WSAENOBUFS: return ENOBUFS;
    case WSAEISCONN: return EISCONN;
    case WSAENOTCONN: return ENOTCONN;
    // EPIPE and ESHUTDOWN both arrive as WSAESHUTDOWN, and EPIPE is the one given back.
    case WSAESHUTDOWN: return EPIPE;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAEHOSTDOWN: return EHOSTDOWN;
    case WSAEHOSTUNREACH: return EHOSTUNREACH;
    default: return error;
    }
}

std::string SocketErrorText(int error)
{
    // A failed name look-up has no errno value, so its text comes from the resolver's own
    // messages.
    if (error == WSAHOST_NOT_FOUND)
        return ::gai_strerror(EAI_NONAME);
    char buffer[256];
    // The GNU strerror_r: the text may be a static one instead of the buffer.
    return ::strerror_r(ErrnoFromWinsockError(error), buffer, sizeof buffer);
}

int GetLastSocketError() noexcept { return t_lastSocketError; }

void SetLastSocketError(int error) noexcept { t_lastSocketError = error; }

int SetLastSocketErrorFromErrno() noexcept
{
    // Must run straight after the failed call, since any library call in between may overwrite
    // errno.
    t_lastSocketError = WinsockErrorFromErrno(errno);
    return t_lastSocketError;
}

} // namespace kavrin
