// LogFanOutThread: one thread, below the service's priority, that writes the
// live log to many readers (log-pipe readers; TCP administrators): a line
// costs the service one append however many watch, and no reader holds it up.
// Each published byte reaches every reader attached before it, once and in
// order, after the reader's own prefix (backlog, or greeting and history);
// bytes for one reader (a reply) follow everything published before them.
// A reader with more than kMaxLagBytes waiting whose socket took nothing for
// kStallTime, or with more than kHardLagBytes waiting, is behind; it and one
// that went away are dropped, and onDropped tells the owner (on this thread),
// who ends a connection it still holds. What waits for the thread to take it
// is bounded too: past kMaxHandOverBytes every reader is that far behind,
// as the thread cannot follow, and every reader then attached is dropped.
// Memory held after a peak is given back once it is no longer needed. Publish and Attach must be ordered by
// the caller (the log writer's lock); everything else may come from any thread.
#pragma once

#include "core/archive/UniqueFd.h"
#include "service/log/LogFanOut.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kavrin {

class LogFanOutThread {
public:
    using ReaderId = std::uint64_t;
    static constexpr std::size_t kMaxLagBytes = 1u << 20;
    static constexpr std::size_t kHardLagBytes = 16 * kMaxLagBytes;
    static constexpr std::chrono::milliseconds kStallTime{2000};
    static constexpr std::size_t kMaxHandOverBytes = kHardLagBytes;

    // behind: true when the reader fell kMaxLagBytes behind, false when it
    // went away or could not be written to.
    using OnDropped = std::function<void(ReaderId id, bool behind)>;
    using OnAccept = std::function<void(UniqueFd fd)>;

    explicit LogFanOutThread(OnDropped onDropped);
    // Stops the thread and closes every reader's descriptor.
    ~LogFanOutThread();
    LogFanOutThread(const LogFanOutThread&) = delete;
    LogFanOutThread& operator=(const LogFanOutThread&) = delete;

    // Starts the thread; with a listening socket (not owned, non-blocking)
    // its connections are handed to onAccept.
    void Start(int listenFd = -1, OnAccept onAccept = {});

    // Bytes for every reader attached so far, `end` right after them (a
    // line and its line end, without a copy that joins them first).
    void Publish(std::string_view bytes, std::string_view end = {});
    // A reader (the thread owns `fd` from now on) that gets `prefix` and
    // then everything published from now on.
    ReaderId Attach(UniqueFd fd, std::string prefix);
    // Bytes for one reader, after everything published so far. False when
    // the reader is gone.
    bool Send(ReaderId id, std::string_view bytes);
    // The reader's end: what waits for it gets one more try, then its
    // descriptor is closed.
    void Detach(ReaderId id);

    [[nodiscard]] std::size_t ReaderCount() const;

private:
    struct Mark {
        LogFanOut::Position at; // goes out once the stream reached here
        std::string bytes;
    };
    struct Reader {
        ReaderId id = 0;
        UniqueFd fd;
        LogFanOut::Position position = 0;
        std::deque<Mark> marks;
        std::size_t markSent = 0;  // of marks.front()
        std::size_t markBytes = 0; // not yet sent, over all marks
        bool blocked = false;      // its socket took no more at the last try
        std::chrono::steady_clock::time_point lastTaken; // its socket last took bytes
    };
    struct Pending {
        ReaderId id;
        Mark mark;
    };

    void Wake();
    void Run();
    // Something was handed over since the last TakeHandOver.
    [[nodiscard]] bool HandOverWaits() const;
    // Takes what the other threads handed over.
    void TakeHandOver();
    void AcceptAll();
    // Sends what waits; false when the reader's socket failed.
    [[nodiscard]] bool Flush(Reader& reader);
    // Bytes published or sent for the reader that its socket has not taken.
    [[nodiscard]] std::size_t Waiting(const Reader& reader) const;
    void Drop(std::size_t index, bool behind);
    // Under m_lock: the hand-over would pass its bound.
    void OverrunLocked();
    // m_anyLive after a change of m_live (under m_lock).
    void NoteLiveLocked() { m_anyLive.store(!m_live.empty(), std::memory_order_release); }
    // Gives back the buffers' spare room and the allocator's free memory
    // once the thread has nothing left of a large amount of bytes.
    void ReturnMemoryAfterPeak();
    // Drops the readers that are behind; returns how long until the next
    // one over kMaxLagBytes would have stalled for kStallTime (-1: none).
    [[nodiscard]] int DropReadersBehind();

    OnDropped m_onDropped;
    OnAccept m_onAccept;
    int m_listenFd = -1;
    UniqueFd m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_wakePending{false};

    // Handed over by other threads, under m_lock.
    mutable std::mutex m_lock;
    std::string m_incoming;
    LogFanOut::Position m_published = 0;
    std::vector<Reader> m_attached;
    std::vector<Pending> m_sent;
    std::vector<ReaderId> m_detached;
    std::vector<ReaderId> m_overrun; // dropped as behind by a full hand-over
    std::size_t m_handOverBytes = 0; // in m_incoming and m_sent
    std::set<ReaderId> m_live;
    // Whether m_live has a reader, for Publish to look at without the lock.
    std::atomic<bool> m_anyLive{false};
    ReaderId m_nextId = 1;

    // The thread's own.
    std::string m_taken; // the last hand-over, its buffer the next m_incoming
    LogFanOut m_stream;
    std::vector<Reader> m_readers;
    std::size_t m_peakBytes = 0; // the most held since memory was last given back

    std::thread m_thread;
};

} // namespace kavrin
