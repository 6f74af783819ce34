// The log pipe: its socket file, its thread, and the readers it serves.
#include "service/log/LogPipeServer.h"

#include "service/log/LogWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace kavrin {
namespace {

constexpr int kListenBacklog = 16;

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

sockaddr_un AddressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("log pipe path too long: " + path);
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
        throw std::runtime_error(path + " exists and is not a socket");
    if (SomeoneListens(address))
        throw std::runtime_error("another process serves the log pipe " + path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error(Reason("cannot remove the stale log pipe " + path, errno));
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
    : writer_(writer), path_(AbsolutePath(runFolder + kName)), report_(std::move(report))
{
    if (!report_)
        report_ = [](std::string) {};
    const sockaddr_un address = AddressOf(path_);
    ClearStaleSocket(path_, address);

    listen_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listen_)
        throw std::runtime_error(Reason("log pipe socket", errno));
    if (::bind(listen_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(Reason("cannot bind the log pipe " + path_, errno));
    // Readers must belong to the service's user or group: the log names
    // mailboxes and addresses.
    if (::chmod(path_.c_str(), 0660) != 0 || ::listen(listen_.Get(), kListenBacklog) != 0) {
        const int error = errno;
        (void)::unlink(path_.c_str());
        throw std::runtime_error(Reason("cannot open the log pipe " + path_, error));
    }
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_) {
        const int error = errno;
        (void)::unlink(path_.c_str());
        throw std::runtime_error(Reason("log pipe eventfd", error));
    }
    writer_.AddSink(*this, LogWriter::SinkOrder::WithBacklog);
    thread_ = std::thread([this] { Run(); });
}

LogPipeServer::~LogPipeServer()
{
    writer_.RemoveSink(*this);
    stop_ = true;
    Wake();
    if (thread_.joinable())
        thread_.join();
    list_.clear();
    listen_.Reset();
    (void)::unlink(path_.c_str());
}

// ---- The writer's side (any thread, under the writer's lock) ----------------

void LogPipeServer::PublishLogLine(const std::string& line)
{
    if (readers_.load() == 0)
        return; // nobody to take it: a new reader gets the backlog instead
    std::string bytes;
    bytes.reserve(line.size() + 1);
    bytes += line;
    bytes += '\n';
    Publish(bytes);
}

void LogPipeServer::ReplayBacklog(const std::deque<std::string>& backlog)
{
    if (readers_.load() != 0)
        Publish(Joined(backlog));
}

void LogPipeServer::Publish(std::string_view bytes)
{
    {
        const std::lock_guard guard(incomingLock_);
        incoming_ += bytes;
    }
    published_ += bytes.size();
    if (!wakePending_.exchange(true))
        Wake();
}

void LogPipeServer::Wake()
{
    const std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
}

// ---- The pipe thread ----------------------------------------------------------

void LogPipeServer::TakeIncoming()
{
    wakePending_ = false; // a line published from here on wakes the thread again
    std::string taken;
    {
        const std::lock_guard guard(incomingLock_);
        taken.swap(incoming_);
    }
    stream_.Append(taken);
}

void LogPipeServer::Run()
{
    std::vector<pollfd> fds;
    while (!stop_) {
        fds.clear();
        fds.push_back({wake_.Get(), POLLIN, 0});
        fds.push_back({listen_.Get(), POLLIN, 0});
        for (const Reader& r : list_)
            fds.push_back({r.fd.Get(), static_cast<short>(POLLRDHUP | (r.blocked ? POLLOUT : 0)), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            report_(Reason("Log pipe stopped: poll failed", errno));
            return;
        }
        if (stop_)
            return;
        if (fds[0].revents) {
            std::uint64_t count = 0;
            (void)!::read(wake_.Get(), &count, sizeof count);
        }
        TakeIncoming();

        // Readers that hung up go first; those are the reported indexes.
        for (std::size_t i = list_.size(); i-- > 0;) {
            const short revents = fds[i + 2].revents;
            if (revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
                Drop(i, "");
            else if (revents & POLLOUT)
                list_[i].blocked = false;
        }
        if (fds[1].revents)
            AcceptReaders();

        LogFanOut::Position oldest = stream_.End();
        for (std::size_t i = list_.size(); i-- > 0;) {
            Reader& r = list_[i];
            if (!Flush(r))
                continue; // dropped by Flush
            if (r.prefix.size() - r.prefixSent + stream_.Lag(r.position) > kMaxLagBytes) {
                Drop(i, "Log pipe: a reader fell more than " + std::to_string(kMaxLagBytes) +
                            " bytes behind and was disconnected.");
                continue;
            }
            oldest = std::min(oldest, r.position);
        }
        stream_.Release(oldest);
    }
}

void LogPipeServer::AcceptReaders()
{
    while (true) {
        UniqueFd fd(::accept4(listen_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or a shortage that the next connection retries
        }
        if (list_.size() >= kMaxReaders) {
            if (!refusing_)
                report_("Log pipe: " + std::to_string(kMaxReaders) +
                        " readers are connected; further readers are turned away.");
            refusing_ = true;
            continue; // closing it tells the reader at once
        }
        Reader reader;
        reader.fd = std::move(fd);
        // Under the writer's lock: the backlog and the point in the stream
        // from which the reader takes live lines are one snapshot.
        writer_.WithBacklog([&](const std::deque<std::string>& backlog) {
            reader.prefix = Joined(backlog);
            reader.position = published_;
            ++readers_;
        });
        list_.push_back(std::move(reader));
        TakeIncoming(); // the stream now reaches the new reader's position
    }
}

bool LogPipeServer::Flush(Reader& reader)
{
    const auto send = [&](std::string_view bytes) -> std::size_t {
        if (bytes.empty())
            return 0;
        const ssize_t n = ::send(reader.fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                return std::numeric_limits<std::size_t>::max();
            reader.blocked = true;
            return 0;
        }
        if (static_cast<std::size_t>(n) < bytes.size())
            reader.blocked = true;
        return static_cast<std::size_t>(n);
    };
    const auto failed = [&](std::size_t n) {
        if (n != std::numeric_limits<std::size_t>::max())
            return false;
        const auto it = std::find_if(list_.begin(), list_.end(), [&](const Reader& r) { return &r == &reader; });
        Drop(static_cast<std::size_t>(it - list_.begin()), "");
        return true;
    };

    if (reader.blocked)
        return true;
    if (reader.prefixSent < reader.prefix.size()) {
        const std::size_t n = send(std::string_view(reader.prefix).substr(reader.prefixSent));
        if (failed(n))
            return false;
        reader.prefixSent += n;
        if (reader.prefixSent < reader.prefix.size())
            return true;
        std::string().swap(reader.prefix);
        reader.prefixSent = 0;
    }
    const std::size_t n = send(stream_.From(reader.position));
    if (failed(n))
        return false;
    reader.position += n;
    return true;
}

void LogPipeServer::Drop(std::size_t index, const std::string& why)
{
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    --readers_;
    if (list_.size() < kMaxReaders)
        refusing_ = false;
    if (!why.empty())
        report_(why);
}

} // namespace kavrin
