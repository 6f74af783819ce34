// The live log's writing thread: hand-over from the service, the readers'
// marks and positions, and the writes that never wait.
#include "service/log/LogFanOutThread.h"

#include "core/crash/CrashHandler.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin {
namespace {

enum class SendResult { Done, Partial, Failed };

// Of the writing thread, above the service thread's 0.
constexpr int kNiceness = 10;
// Buffers keep this much room for the steady flow of lines; after a burst
// that made them hold more than kPeakWorthReturning, the rest is given back.
constexpr std::size_t kSpareRoom = 256u << 10;
constexpr std::size_t kPeakWorthReturning = 4u << 20;

SendResult SendSome(int fd, std::string_view bytes, std::size_t& sent)
{
    sent = 0;
    if (bytes.empty())
        return SendResult::Done;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? SendResult::Partial : SendResult::Failed;
    sent = static_cast<std::size_t>(n);
    return sent == bytes.size() ? SendResult::Done : SendResult::Partial;
}

} // namespace

LogFanOutThread::LogFanOutThread(OnDropped onDropped) : onDropped_(std::move(onDropped))
{
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    if (!onDropped_)
        onDropped_ = [](ReaderId, bool) {};
}

LogFanOutThread::~LogFanOutThread()
{
    stop_ = true;
    Wake();
    if (thread_.joinable())
        thread_.join();
}

void LogFanOutThread::Start(int listenFd, OnAccept onAccept)
{
    listenFd_ = listenFd;
    onAccept_ = std::move(onAccept);
    thread_ = kavrin::StartThread([this] { Run(); });
}

// ---- Other threads -------------------------------------------------------------

void LogFanOutThread::Wake()
{
    const std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
}

void LogFanOutThread::Publish(std::string_view bytes)
{
    {
        const std::lock_guard guard(lock_);
        if (live_.empty())
            return; // nobody to take it: a new reader gets its prefix instead
        if (bytes.size() > kMaxHandOverBytes - handOverBytes_) {
            OverrunLocked();
        } else {
            incoming_ += bytes;
            published_ += bytes.size();
            handOverBytes_ += bytes.size();
        }
    }
    // Read first: while the thread is awake, publishing writes nothing it shares.
    if (!wakePending_.load() && !wakePending_.exchange(true))
        Wake();
}

LogFanOutThread::ReaderId LogFanOutThread::Attach(UniqueFd fd, std::string prefix)
{
    ReaderId id;
    {
        const std::lock_guard guard(lock_);
        id = nextId_++;
        Reader reader;
        reader.id = id;
        reader.fd = std::move(fd);
        reader.position = published_;
        reader.lastTaken = std::chrono::steady_clock::now();
        reader.markBytes = prefix.size();
        reader.marks.push_back({published_, std::move(prefix)});
        attached_.push_back(std::move(reader));
        live_.insert(id);
    }
    Wake();
    return id;
}

bool LogFanOutThread::Send(ReaderId id, std::string_view bytes)
{
    {
        const std::lock_guard guard(lock_);
        if (!live_.contains(id))
            return false;
        if (bytes.size() > kMaxHandOverBytes - handOverBytes_) {
            OverrunLocked();
            Wake();
            return false;
        }
        sent_.push_back({id, {published_, std::string(bytes)}});
        handOverBytes_ += bytes.size();
    }
    Wake();
    return true;
}

void LogFanOutThread::OverrunLocked()
{
    // The thread is that far behind: every reader misses what is dropped
    // here, so every reader goes. New readers start after it, cleanly.
    published_ -= incoming_.size();
    incoming_.clear();
    sent_.clear();
    handOverBytes_ = 0;
    overrun_.insert(overrun_.end(), live_.begin(), live_.end());
    live_.clear();
}

void LogFanOutThread::Detach(ReaderId id)
{
    {
        const std::lock_guard guard(lock_);
        if (live_.erase(id) == 0)
            return;
        detached_.push_back(id);
    }
    Wake();
}

std::size_t LogFanOutThread::ReaderCount() const
{
    const std::lock_guard guard(lock_);
    return live_.size();
}

// ---- The thread -----------------------------------------------------------------

bool LogFanOutThread::HandOverWaits() const
{
    const std::lock_guard guard(lock_);
    return !incoming_.empty() || !attached_.empty() || !sent_.empty() || !detached_.empty() || !overrun_.empty();
}

void LogFanOutThread::TakeHandOver()
{
    // The two hand-over buffers take turns and keep their size, so that a
    // steady stream of lines costs no allocation on either side.
    taken_.clear();
    std::vector<Reader> attached;
    std::vector<Pending> sent;
    std::vector<ReaderId> detached;
    std::vector<ReaderId> overrun;
    {
        const std::lock_guard guard(lock_);
        taken_.swap(incoming_);
        attached.swap(attached_);
        sent.swap(sent_);
        detached.swap(detached_);
        overrun.swap(overrun_);
        handOverBytes_ = 0;
    }
    stream_.Append(taken_);
    peakBytes_ = std::max(peakBytes_, stream_.Held() + taken_.capacity());
    for (Reader& reader : attached)
        readers_.push_back(std::move(reader));
    for (const ReaderId id : overrun) {
        // Its bytes were not all handed over: it goes before it is written to.
        const auto it = std::find_if(readers_.begin(), readers_.end(), [&](const Reader& r) { return r.id == id; });
        if (it != readers_.end())
            readers_.erase(it);
        onDropped_(id, true);
    }
    for (Pending& pending : sent) {
        const auto it = std::find_if(readers_.begin(), readers_.end(),
                                     [&](const Reader& r) { return r.id == pending.id; });
        if (it == readers_.end())
            continue;
        it->markBytes += pending.mark.bytes.size();
        it->marks.push_back(std::move(pending.mark));
    }
    for (const ReaderId id : detached) {
        const auto it = std::find_if(readers_.begin(), readers_.end(), [&](const Reader& r) { return r.id == id; });
        if (it == readers_.end())
            continue;
        (void)Flush(*it); // one more try for what waits, then it goes
        readers_.erase(it);
    }
}

void LogFanOutThread::Run()
{
    // The service's own work goes first: on a busy machine the readers wait
    // a moment, not the service. A reader that then waits long has the
    // stall measured from when its socket stopped taking bytes, never from
    // this thread's lateness.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
    std::vector<pollfd> fds;
    int timeoutMs = -1;
    while (!stop_) {
        fds.clear();
        fds.push_back({wake_.Get(), POLLIN, 0});
        fds.push_back({listenFd_, static_cast<short>(listenFd_ >= 0 ? POLLIN : 0), 0});
        for (const Reader& r : readers_)
            fds.push_back({r.fd.Get(), static_cast<short>(POLLRDHUP | (r.blocked ? POLLOUT : 0)), 0});
        // About to sleep: from here on a publish wakes the thread. While it
        // works through a stream of lines, the service does not wake it.
        wakePending_ = false;
        if (::poll(fds.data(), fds.size(), HandOverWaits() ? 0 : timeoutMs) < 0) {
            if (errno != EINTR) // a shortage of the moment: try again shortly
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (stop_)
            return;
        if (fds[0].revents) {
            std::uint64_t count = 0;
            (void)!::read(wake_.Get(), &count, sizeof count);
        }
        // Readers present at the poll, in its order; those that hung up go.
        const std::size_t polled = fds.size() - 2;
        for (std::size_t i = std::min(polled, readers_.size()); i-- > 0;) {
            const short revents = fds[i + 2].revents;
            if (revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
                Drop(i, false);
            else if (revents & POLLOUT)
                readers_[i].blocked = false;
        }
        if (fds[1].revents)
            AcceptAll();
        TakeHandOver();
        for (std::size_t i = readers_.size(); i-- > 0;)
            if (!Flush(readers_[i]))
                Drop(i, false);
        timeoutMs = DropReadersBehind();

        LogFanOut::Position oldest = stream_.End();
        for (const Reader& r : readers_)
            oldest = std::min(oldest, r.position);
        stream_.Release(oldest);
        ReturnMemoryAfterPeak();
    }
}

void LogFanOutThread::ReturnMemoryAfterPeak()
{
    if (peakBytes_ < kPeakWorthReturning || stream_.End() - stream_.Begin() > kSpareRoom)
        return;
    peakBytes_ = 0;
    stream_.Compact();
    std::string().swap(taken_);
    {
        const std::lock_guard guard(lock_);
        if (incoming_.capacity() > kSpareRoom && incoming_.size() <= kSpareRoom)
            std::string(incoming_).swap(incoming_);
    }
    // What the buffers gave back, and what the service thread freed during
    // the same burst, goes back to the system instead of staying in the
    // allocator's arenas at its peak.
    (void)::malloc_trim(0);
}

int LogFanOutThread::DropReadersBehind()
{
    auto next = std::chrono::steady_clock::duration::max();
    for (std::size_t i = readers_.size(); i-- > 0;) {
        Reader& r = readers_[i];
        if (Waiting(r) <= kMaxLagBytes)
            continue;
        if (r.blocked && std::chrono::steady_clock::now() - r.lastTaken >= kStallTime) {
            // The poll that found its socket full may be older than the
            // stall: this thread runs below the service and may have waited
            // for the CPU or the hand-over since. What the socket takes now
            // decides, so a reader that read meanwhile is not taken for one
            // that stopped.
            r.blocked = false;
            if (!Flush(r)) {
                Drop(i, false);
                continue;
            }
        }
        const std::size_t waiting = Waiting(r);
        if (waiting <= kMaxLagBytes)
            continue;
        const auto stalled = std::chrono::steady_clock::now() - r.lastTaken;
        if (waiting > kHardLagBytes || stalled >= kStallTime)
            Drop(i, true);
        else
            next = std::min(next, kStallTime - stalled);
    }
    if (next == std::chrono::steady_clock::duration::max())
        return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next).count());
}

void LogFanOutThread::AcceptAll()
{
    while (true) {
        UniqueFd fd(::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or a shortage that the next connection retries
        }
        if (onAccept_)
            onAccept_(std::move(fd));
    }
}

std::size_t LogFanOutThread::Waiting(const Reader& r) const
{
    return stream_.Lag(r.position) + r.markBytes - r.markSent;
}

bool LogFanOutThread::Flush(Reader& r)
{
    if (r.blocked)
        return true;
    // Sends what the socket takes of one piece and advances that piece's
    // count; a socket that took less is marked blocked until it is writable.
    const auto sendPiece = [&r](std::string_view bytes, auto& sentSoFar) {
        std::size_t n = 0;
        const SendResult result = SendSome(r.fd.Get(), bytes, n);
        sentSoFar += n;
        if (n > 0)
            r.lastTaken = std::chrono::steady_clock::now();
        if (result == SendResult::Partial)
            r.blocked = true;
        return result;
    };
    while (true) {
        const LogFanOut::Position next = r.marks.empty() ? stream_.End() : std::min(r.marks.front().at, stream_.End());
        if (r.position < next) {
            const SendResult result = sendPiece(
                stream_.From(r.position).substr(0, static_cast<std::size_t>(next - r.position)), r.position);
            if (result != SendResult::Done)
                return result == SendResult::Partial;
            continue;
        }
        if (r.marks.empty() || r.marks.front().at > r.position)
            return true;
        const Mark& mark = r.marks.front();
        const SendResult result = sendPiece(std::string_view(mark.bytes).substr(r.markSent), r.markSent);
        if (result != SendResult::Done)
            return result == SendResult::Partial;
        r.markBytes -= mark.bytes.size();
        r.markSent = 0;
        r.marks.pop_front();
    }
}

void LogFanOutThread::Drop(std::size_t index, bool behind)
{
    const ReaderId id = readers_[index].id;
    // A reader that went away is gone for every descriptor of it. One that
    // fell behind is ended by the owner (onDropped), which may still hold a
    // descriptor and want to say why; with none, closing ours ends it.
    if (!behind)
        (void)::shutdown(readers_[index].fd.Get(), SHUT_RDWR);
    readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(index));
    bool known;
    {
        const std::lock_guard guard(lock_);
        known = live_.erase(id) != 0;
    }
    if (known)
        onDropped_(id, behind);
}

} // namespace kavrin
