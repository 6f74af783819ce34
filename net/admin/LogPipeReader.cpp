// Reading the local service's log pipe without waiting.
#include "net/admin/LogPipeReader.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "net/admin/AdminProtocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace kavrin::admin {

// Turns the byte stream of a local socket into log lines. Open connects, then repeated
// ReadAvailable calls collect bytes in m_rest and pass on what ends in LF. The end of the stream
// or a receive error closes the reader, and Close drops an unfinished line together with the
// descriptor.
bool LogPipeReader::Open(const std::string& runFolder, std::string* error)
{
    // Closing first means that a failed Open leaves no earlier connection in use.
    Close();
    const std::string path = runFolder + kLogPipeName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its NUL, copied below: with the 108 bytes Linux gives sun_path, 107
    // characters still fit.
    if (path.size() >= sizeof address.sun_path) {
        m_lastError = ENAMETOOLONG;
        if (error)
            *error = FormatResourceMessage(TextId::LogPipePathTooLong, path);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        m_lastError = errno;
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    m_fd = std::move(fd);
    return true;
}

void LogPipeReader::Close()
{
    m_fd.Reset();
    m_rest.clear();
}

bool LogPipeReader::ReadAvailable(Dialog_with_Logfile_and_Trigger& log)
{
    if (!m_fd)
        return false;
    char buffer[65536];
    // At most a few buffers per call, so a timer tick stays short.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Close();
            return false;
        }
        // Nothing waiting, or an interrupted call: the connection stays open and the next call
        // goes on.
        if (n < 0)
            break;
        m_rest.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        std::size_t lf;
        while ((lf = m_rest.find('\n', start)) != std::string::npos) {
            log.WriteLogLine(m_rest.substr(start, lf - start));
            start = lf + 1;
        }
        m_rest.erase(0, start);
        // No LF is left in m_rest here, so this concerns only an unfinished line.
        if (m_rest.size() > kMaxLine) {
            log.WriteLogLine(m_rest);
            m_rest.clear();
        }
    }
    return true;
}

} // namespace kavrin::admin
