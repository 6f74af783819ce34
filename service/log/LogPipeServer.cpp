// The log pipe: its socket file, its thread, and the readers it serves.
#include "service/log/LogPipeServer.h"

#include "core/FormatResourceMessage.h"
#include "platform/files/BindWithMode.h"
#include "platform/pump/ListenBacklog.h"
#include "service/log/LogWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace kavrin {
namespace {

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error(FormatResourceMessage(TextId::LogPipePathTooLong, path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True when a live process accepts connections on the socket file.
bool SomeoneListens(const sockaddr_un& address)
{
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return false;
    const int rc = ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

// A socket file of a service that ended without removing it is replaced;
// anything else at that path stops the start.
void ClearStaleSocket(const std::string& path, const sockaddr_un& address)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISSOCK(st.st_mode))
        throw std::runtime_error(FormatResourceMessage(TextId::NotASocket, path));
    if (SomeoneListens(address))
        throw std::runtime_error(FormatResourceMessage(TextId::LogPipeServedElsewhere, path));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error(FormatResourceMessage(TextId::LogPipeStaleNotRemoved, path, std::strerror(errno)));
}

// The service changes its working directory after the pipe is made; the
// path must still name the same file when the socket is removed.
std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

std::string Joined(const std::deque<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line;
    return all;
}

} // namespace

LogPipeServer::LogPipeServer(LogWriter& writer, const std::string& runFolder, Report report)
    : m_writer(writer), m_path(AbsolutePath(runFolder + kName)), m_report(std::move(report)),
      m_readers([this](LogFanOutThread::ReaderId, bool behind) {
          if (behind)
              m_report(FormatResourceMessage(TextId::LogPipeReaderBehind, LogFanOutThread::kMaxLagBytes));
      })
{
    if (!m_report)
        m_report = [](std::string) {};
    const sockaddr_un address = AddressOf(m_path);
    ClearStaleSocket(m_path, address);

    m_listen = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!m_listen)
        throw std::runtime_error(FormatResourceMessage(TextId::LogPipeSocketFailed, std::strerror(errno)));
    // Readers must belong to the service's user or group: the log names
    // mailboxes and addresses.
    if (const int error = BindWithMode(m_listen.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address,
                                       0660);
        error != 0)
        throw std::runtime_error(FormatResourceMessage(TextId::LogPipeNotBound, m_path, std::strerror(error)));
    if (::listen(m_listen.Get(), SystemListenBacklog()) != 0) {
        const int error = errno;
        (void)::unlink(m_path.c_str());
        throw std::runtime_error(FormatResourceMessage(TextId::LogPipeNotOpened, m_path, std::strerror(error)));
    }
    m_writer.AddSink(*this, LogWriter::SinkOrder::WithBacklog);
    m_readers.Start(m_listen.Get(), [this](UniqueFd fd) { Accept(std::move(fd)); });
}

LogPipeServer::~LogPipeServer()
{
    m_writer.RemoveSink(*this);
    (void)::unlink(m_path.c_str());
    // The readers' thread ends with its member, before the listening socket.
}

void LogPipeServer::PublishLogLine(const std::string& line)
{
    // The readers' thread takes its own copy, and none without readers.
    m_readers.Publish(line, "\n");
}

void LogPipeServer::ReplayBacklog(const std::deque<std::string>& backlog) { m_readers.Publish(Joined(backlog)); }

void LogPipeServer::Accept(UniqueFd fd)
{
    if (m_readers.ReaderCount() >= kMaxReaders) {
        if (!m_refusing)
            m_report(FormatResourceMessage(TextId::LogPipeTooManyReaders, kMaxReaders));
        m_refusing = true;
        return; // closing it tells the reader at once
    }
    m_refusing = false;
    // Under the writer's lock: the backlog and the point from which the
    // reader takes live lines are one snapshot.
    m_writer.WithBacklog(
        [&](const std::deque<std::string>& backlog) { (void)m_readers.Attach(std::move(fd), Joined(backlog)); });
}

} // namespace kavrin
