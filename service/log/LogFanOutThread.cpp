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

LogFanOutThread::LogFanOutThread(OnDropped onDropped) : m_onDropped(std::move(onDropped))
{
    m_wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    if (!m_onDropped)
        m_onDropped = [](ReaderId, bool) {};
}

LogFanOutThread::~LogFanOutThread()
{
    m_stop = true;
    Wake();
    if (m_thread.joinable())
        m_thread.join();
}

void LogFanOutThread::Start(int listenFd, OnAccept onAccept)
{
    m_listenFd = listenFd;
    m_onAccept = std::move(onAccept);
    m_thread = kavrin::StartThread([this] { Run(); });
}

// ---- Other threads -------------------------------------------------------------

void LogFanOutThread::Wake()
{
    const std::uint64_t one = 1;
    (void)!::write(m_wake.Get(), &one, sizeof one);
}

void LogFanOutThread::Publish(std::string_view bytes, std::string_view end)
{
    // Nobody watching is the usual case, which needs not even the lock: a
    // reader attached before this call (the caller orders the two) is seen.
    if (!m_anyLive.load(std::memory_order_acquire))
        return;
    {
        const std::lock_guard guard(m_lock);
        if (m_live.empty())
            return; // nobody to take it: a new reader gets its prefix instead
        const std::size_t size = bytes.size() + end.size();
        if (size > kMaxHandOverBytes - m_handOverBytes) {
            OverrunLocked();
        } else {
            m_incoming += bytes;
            m_incoming += end;
            m_published += size;
            m_handOverBytes += size;
        }
    }
    // Read first: while the thread is awake, publishing writes nothing it shares.
    if (!m_wakePending.load() && !m_wakePending.exchange(true))
        Wake();
}

LogFanOutThread::ReaderId LogFanOutThread::Attach(UniqueFd fd, std::string prefix)
{
    ReaderId id;
    {
        const std::lock_guard guard(m_lock);
        id = m_nextId++;
        Reader reader;
        reader.id = id;
        reader.fd = std::move(fd);
        reader.position = m_published;
        reader.lastTaken = std::chrono::steady_clock::now();
        reader.markBytes = prefix.size();
        reader.marks.push_back({m_published, std::move(prefix)});
        m_attached.push_back(std::move(reader));
        m_live.insert(id);
        NoteLiveLocked();
    }
    Wake();
    return id;
}

bool LogFanOutThread::Send(ReaderId id, std::string_view bytes)
{
    {
        const std::lock_guard guard(m_lock);
        if (!m_live.contains(id))
            return false;
        if (bytes.size() > kMaxHandOverBytes - m_handOverBytes) {
            OverrunLocked();
            Wake();
            return false;
        }
        m_sent.push_back({id, {m_published, std::string(bytes)}});
        m_handOverBytes += bytes.size();
    }
    Wake();
    return true;
}

void LogFanOutThread::OverrunLocked()
{
    // The thread is that far behind: every reader misses what is dropped
    // here, so every reader goes. New readers start after it, cleanly.
    m_published -= m_incoming.size();
    m_incoming.clear();
    m_sent.clear();
    m_handOverBytes = 0;
    m_overrun.insert(m_overrun.end(), m_live.begin(), m_live.end());
    m_live.clear();
    NoteLiveLocked();
}

void LogFanOutThread::Detach(ReaderId id)
{
    {
        const std::lock_guard guard(m_lock);
        if (m_live.erase(id) == 0)
            return;
        NoteLiveLocked();
        m_detached.push_back(id);
    }
    Wake();
}

std::size_t LogFanOutThread::ReaderCount() const
{
    const std::lock_guard guard(m_lock);
    return m_live.size();
}

// ---- The thread -----------------------------------------------------------------

bool LogFanOutThread::HandOverWaits() const
{
    const std::lock_guard guard(m_lock);
    return !m_incoming.empty() || !m_attached.empty() || !m_sent.empty() || !m_detached.empty() || !m_overrun.empty();
}

void LogFanOutThread::TakeHandOver()
{
    // The two hand-over buffers take turns and keep their size, so that a
    // steady stream of lines costs no allocation on either side.
    m_taken.clear();
    std::vector<Reader> attached;
    std::vector<Pending> sent;
    std::vector<ReaderId> detached;
    std::vector<ReaderId> overrun;
    {
        const std::lock_guard guard(m_lock);
        m_taken.swap(m_incoming);
        attached.swap(m_attached);
        sent.swap(m_sent);
        detached.swap(m_detached);
        overrun.swap(m_overrun);
        m_handOverBytes = 0;
    }
    m_stream.Append(m_taken);
    m_peakBytes = std::max(m_peakBytes, m_stream.Held() + m_taken.capacity());
    for (Reader& reader : attached)
        m_readers.push_back(std::move(reader));
    for (const ReaderId id : overrun) {
        // Its bytes were not all handed over: it goes before it is written to.
        const auto it = std::find_if(m_readers.begin(), m_readers.end(), [&](const Reader& r) { return r.id == id; });
        if (it != m_readers.end())
            m_readers.erase(it);
        m_onDropped(id, true);
    }
    for (Pending& pending : sent) {
        const auto it = std::find_if(m_readers.begin(), m_readers.end(),
                                     [&](const Reader& r) { return r.id == pending.id; });
        if (it == m_readers.end())
            continue;
        it->markBytes += pending.mark.bytes.size();
        it->marks.push_back(std::move(pending.mark));
    }
    for (const ReaderId id : detached) {
        const auto it = std::find_if(m_readers.begin(), m_readers.end(), [&](const Reader& r) { return r.id == id; });
        if (it == m_readers.end())
            continue;
        (void)Flush(*it); // one more try for what waits, then it goes
        m_readers.erase(it);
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
    while (!m_stop) {
        fds.clear();
        fds.push_back({m_wake.Get(), POLLIN, 0});
        fds.push_back({m_listenFd, static_cast<short>(m_listenFd >= 0 ? POLLIN : 0), 0});
        for (const Reader& r : m_readers)
            fds.push_back({r.fd.Get(), static_cast<short>(POLLRDHUP | (r.blocked ? POLLOUT : 0)), 0});
        // About to sleep: from here on a publish wakes the thread. While it
        // works through a stream of lines, the service does not wake it.
        m_wakePending = false;
        if (::poll(fds.data(), fds.size(), HandOverWaits() ? 0 : timeoutMs) < 0) {
            if (errno != EINTR) // a shortage of the moment: try again shortly
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (m_stop)
            return;
        if (fds[0].revents) {
            std::uint64_t count = 0;
            (void)!::read(m_wake.Get(), &count, sizeof count);
        }
        // Readers present at the poll, in its order; those that hung up go.
        const std::size_t polled = fds.size() - 2;
        for (std::size_t i = std::min(polled, m_readers.size()); i-- > 0;) {
            const short revents = fds[i + 2].revents;
            if (revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
                Drop(i, false);
            else if (revents & POLLOUT)
                m_readers[i].blocked = false;
        }
        if (fds[1].revents)
            AcceptAll();
        TakeHandOver();
        for (std::size_t i = m_readers.size(); i-- > 0;)
            if (!Flush(m_readers[i]))
                Drop(i, false);
        timeoutMs = DropReadersBehind();

        LogFanOut::Position oldest = m_stream.End();
        for (const Reader& r : m_readers)
            oldest = std::min(oldest, r.position);
        m_stream.Release(oldest);
        ReturnMemoryAfterPeak();
    }
}

void LogFanOutThread::ReturnMemoryAfterPeak()
{
    if (m_peakBytes < kPeakWorthReturning || m_stream.End() - m_stream.Begin() > kSpareRoom)
        return;
    m_peakBytes = 0;
    m_stream.Compact();
    std::string().swap(m_taken);
    {
        const std::lock_guard guard(m_lock);
        if (m_incoming.capacity() > kSpareRoom && m_incoming.size() <= kSpareRoom)
            std::string(m_incoming).swap(m_incoming);
    }
    // What the buffers gave back, and what the service thread freed during
    // the same burst, goes back to the system instead of staying in the
    // allocator's arenas at its peak.
    (void)::malloc_trim(0);
}

int LogFanOutThread::DropReadersBehind()
{
    auto next = std::chrono::steady_clock::duration::max();
    for (std::size_t i = m_readers.size(); i-- > 0;) {
        Reader& r = m_readers[i];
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
        UniqueFd fd(::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or a shortage that the next connection retries
        }
        if (m_onAccept)
            m_onAccept(std::move(fd));
    }
}

std::size_t LogFanOutThread::Waiting(const Reader& r) const
{
    return m_stream.Lag(r.position) + r.markBytes - r.markSent;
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
        const LogFanOut::Position next = r.marks.empty() ? m_stream.End() : std::min(r.marks.front().at, m_stream.End());
        if (r.position < next) {
            const SendResult result = sendPiece(
                m_stream.From(r.position).substr(0, static_cast<std::size_t>(next - r.position)), r.position);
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
    const ReaderId id = m_readers[index].id;
    // A reader that went away is gone for every descriptor of it. One that
    // fell behind is ended by the owner (onDropped), which may still hold a
    // descriptor and want to say why; with none, closing ours ends it.
    if (!behind)
        (void)::shutdown(m_readers[index].fd.Get(), SHUT_RDWR);
    m_readers.erase(m_readers.begin() + static_cast<std::ptrdiff_t>(index));
    bool known;
    {
        const std::lock_guard guard(m_lock);
        known = m_live.erase(id) != 0;
        NoteLiveLocked();
    }
    if (known)
        m_onDropped(id, behind);
}

} // namespace kavrin
