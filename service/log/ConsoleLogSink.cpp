#include "service/log/ConsoleLogSink.h"

#include "service/log/LogWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin {
namespace {

// A descriptor of its own for a terminal or a pipe, in non-blocking mode
// (setting that on the inherited one would change it for everyone who
// shares it, the shell included); none for anything else.
UniqueFd OwnNonBlockingConsole(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
        return UniqueFd();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

} // namespace

ConsoleLogSink::ConsoleLogSink(LogWriter& writer, int fd)
    : m_writer(writer), m_own(OwnNonBlockingConsole(fd)), m_fd(m_own ? m_own.Get() : fd)
{
    m_writer.AddSink(*this, LogWriter::SinkOrder::AfterBacklog);
}

ConsoleLogSink::~ConsoleLogSink() { m_writer.RemoveSink(*this); }

void ConsoleLogSink::PublishLogLine(const std::string& line)
{
    m_record.clear();
    if (m_skipped > 0)
        m_record.append("[").append(std::to_string(m_skipped)).append(" log lines not shown: the console took none]\n");
    m_record.append(line).append("\n");
    if (Write(m_record))
        m_skipped = 0;
    else
        ++m_skipped;
}

bool ConsoleLogSink::Write(const std::string& text)
{
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(m_fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A line cut short still ends, so that the next one starts on
            // a line of its own.
            if (rest.size() != text.size())
                (void)!::write(m_fd, "\n", 1);
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace kavrin
