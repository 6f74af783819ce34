// LogPipeReader: non-blocking reads from the log pipe, cut at "\n".
#include "admin/local/LogPipeReader.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrin::adminui {
namespace {
// Turns a byte stream into lines. Open connects a non-blocking socket; ReadLines appends each
// chunk to m_strPipeRest, hands on the finished lines and leaves the tail there for the next call.
// One call makes at most 64 reads of 19999 bytes, so a busy service cannot hold the caller
// indefinitely.
constexpr std::size_t kReadSize = 19999;
constexpr int kReadsPerCall = 64;
// A line without "\n" past this is handed on as it is.
constexpr std::size_t kMaxRest = 1u << 20;
} // namespace

LogPipeReader::~LogPipeReader() { Close(); }

bool LogPipeReader::Open(const std::string& runFolder)
{
    Close();
    // A tail from the earlier connection would otherwise be glued to the first line of the new
    // one.
    m_strPipeRest.clear();
    // Joined without a separator, so runFolder must end in "/".
    const std::string path = runFolder + kName;
    sockaddr_un address{};
    // Equal length is refused too, because the closing NUL is copied as well.
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void LogPipeReader::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void LogPipeReader::ReadLines(const std::function<void(const std::string&)>& line)
{
    if (fd_ < 0)
        return;
    char buffer[kReadSize];
    for (int i = 0; i < kReadsPerCall; ++i) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            break; // nothing waits, or the service has gone: nothing more arrives
        // Bytes from the first NUL on are dropped for this read: "ab\0cd" adds "ab".
        const auto* nul = static_cast<const char*>(std::memchr(buffer, '\0', static_cast<std::size_t>(n)));
        m_strPipeRest.append(buffer, nul ? static_cast<std::size_t>(nul - buffer) : static_cast<std::size_t>(n));
        std::size_t start = 0;
        // With "a\nb\nc" the callback gets "a" and "b", and "c" stays.
        for (std::size_t lf; (lf = m_strPipeRest.find('\n', start)) != std::string::npos; start = lf + 1)
            line(m_strPipeRest.substr(start, lf - start));
        m_strPipeRest.erase(0, start);
        if (m_strPipeRest.size() > kMaxRest) {
            line(m_strPipeRest);
            m_strPipeRest.clear();
        }
    }
}

} // namespace kavrin::adminui
