/*
 * Both ends of a local datagram channel that carries one decimal number per message. The service
 * constructs a ControlSocket on the folder from RunFolder, which claims the path, and calls
 * Receive when the descriptor is readable; a sender uses the static Send with the same folder. The
 * path is the only thing the two sides share, so both must arrive at the same run folder.
 */
#include "platform/control/ControlSocket.h"

#include "platform/ProgramFolder.h"
#include "platform/files/BindWithMode.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrin {
namespace {

// Fails when the path and its NUL do not fit in sun_path. With the 108 bytes of Linux, 107
// characters are the longest path accepted.
bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string Reason(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// True when a process is bound to the datagram socket at path.
bool SomeoneListens(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // Connecting a datagram socket sends nothing, so the probe leaves no message in a running
    // service's queue. A socket file whose process has ended refuses the connection.
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

} // namespace

std::string ControlSocket::RunFolder()
{
    if (const char* run = std::getenv("KAVRIN_RUNDIR"); run && *run) {
        std::string folder = run;
        if (folder.back() != '/')
            folder += '/';
        return folder;
    }
    // A service given only its program folder keeps its sockets there.
    if (const char* home = std::getenv("KAVRIN_HOME"); home && *home)
        return ProgramFolder();
    // Reached only when neither variable is set; ProgramFolder then falls back on the working
    // directory if the executable is unknown too.
    const std::string exe = ExecutablePath();
    return exe.empty() ? ProgramFolder() : DefaultFolders(exe).runFolder;
}

ControlSocket::ControlSocket(const std::string& runFolder) : m_path(runFolder + kName)
{
    sockaddr_un address;
    if (!MakeAddress(m_path, address))
        throw std::runtime_error("control socket path too long: " + m_path);

    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path is refused as no socket. The
    // checks run before the unlink so that neither a foreign file nor a live service's socket is
    // removed.
    if (::lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error(m_path + " exists and is not a socket");
        if (SomeoneListens(address))
            throw std::runtime_error("another KavrinSrv is running (its control socket " + m_path +
                                     " answers)");
        // Left behind by a service that did not end normally.
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
            throw std::runtime_error(Reason("cannot remove stale " + m_path, errno));
    }

    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        throw std::runtime_error(Reason("control socket", errno));
    if (const int error = BindWithMode(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, 0660);
        error != 0) {
        ::close(m_fd);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here. The socket file is left alone, since this object did not bind it.
        m_fd = -1;
        throw std::runtime_error(Reason("cannot bind " + m_path, error));
    }
}

ControlSocket::~ControlSocket()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        (void)::unlink(m_path.c_str());
    }
}

std::optional<int> ControlSocket::Receive(std::string* received)
{
    char buffer[64];
    ssize_t n;
    do
        n = ::recv(m_fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    // The raw text is handed over before trimming and parsing, so a caller can report a message
    // that was rejected.
    if (received)
        *received = std::string(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    int code = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    // The whole text must be one number that fits an int. "128\n" is trimmed and gives 128, while
    // "12x" stops at the "x" and is rejected, as is an empty datagram.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return code;
}

bool ControlSocket::Send(const std::string& runFolder, int code, std::string* error, int* errorNumber)
{
    if (errorNumber)
        *errorNumber = 0;
    sockaddr_un address;
    const std::string path = runFolder + kName;
    if (!MakeAddress(path, address)) {
        if (error)
            *error = "control socket path too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (errorNumber)
            *errorNumber = errno;
        if (error)
            *error = Reason("socket", errno);
        return false;
    }
    const std::string text = std::to_string(code);
    const bool ok = ::sendto(fd, text.data(), text.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                    static_cast<ssize_t>(text.size());
    // errno is copied here, ahead of the close below, which could overwrite it.
    if (!ok && errorNumber)
        *errorNumber = errno;
    if (!ok && error)
        *error = Reason("send to " + path, errno);
    ::close(fd);
    return ok;
}

} // namespace kavrin
