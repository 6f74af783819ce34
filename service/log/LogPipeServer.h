// LogPipeServer: the log pipe through which an administrator program on the
// same machine watches the service's log. It is the Unix stream socket
// "KavrinLogPipe" in the run folder, mode 0660 (owner and group may read
// the log), bound while the service runs and removed when it stops; a
// stale socket left by a service that died is replaced, a live one or a
// file of another kind is never touched.
//
// A thread of its own accepts readers. Each new reader first receives the
// log backlog (the last 100 lines), then every new line, each followed by
// "\n", without gap or repetition; the replay control code sends the whole
// backlog again to every reader. At most 255 readers are served; a further
// one is turned away at once (it reads end of stream).
//
// No reader can hold up the service: the log writer only appends the line
// to one shared stream and wakes the thread, which writes to the readers
// without ever waiting for one. A reader that falls more than
// kMaxLagBytes behind (it stopped reading) is disconnected with a log line;
// a reader that has gone is dropped at once. Lines about readers reach the
// log through `report`, which must be callable from the pipe thread.
#pragma once

#include "core/archive/UniqueFd.h"
#include "service/log/LogFanOut.h"
#include "service/log/LogLineSink.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrin {

class LogWriter;

class LogPipeServer final : public LogLineSink {
public:
    static constexpr const char* kName = "KavrinLogPipe";
    static constexpr std::size_t kMaxReaders = 255;
    static constexpr std::size_t kMaxLagBytes = 1u << 20;

    using Report = std::function<void(std::string text)>;

    // Binds runFolder + kName (runFolder ends with "/"), registers with the
    // writer and starts the thread. Throws std::runtime_error with the
    // reason when the socket cannot be made.
    LogPipeServer(LogWriter& writer, const std::string& runFolder, Report report);
    // Stops the thread, disconnects every reader and removes the socket.
    ~LogPipeServer() override;
    LogPipeServer(const LogPipeServer&) = delete;
    LogPipeServer& operator=(const LogPipeServer&) = delete;

    [[nodiscard]] const std::string& Path() const { return path_; }
    // Readers connected now (any thread; for tests and the benchmark).
    [[nodiscard]] std::size_t ReaderCount() const { return readers_.load(); }

    // LogLineSink: called by the writer under its backlog lock.
    void PublishLogLine(const std::string& line) override;
    void ReplayBacklog(const std::deque<std::string>& backlog) override;

private:
    struct Reader {
        UniqueFd fd;
        std::string prefix; // the backlog it was given at its connection
        std::size_t prefixSent = 0;
        LogFanOut::Position position = 0;
        bool blocked = false; // its socket took no more at the last try
    };

    void Publish(std::string_view bytes); // under the writer's lock
    void Wake();
    void Run();
    void TakeIncoming();
    void AcceptReaders();
    // Sends what waits for the reader; false when it is to be dropped.
    [[nodiscard]] bool Flush(Reader& reader);
    void Drop(std::size_t index, const std::string& why);

    LogWriter& writer_;
    std::string path_;
    Report report_;
    UniqueFd listen_;
    UniqueFd wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> wakePending_{false};

    // Written by the log writer (under its lock and incomingLock_), taken by
    // the pipe thread.
    std::mutex incomingLock_;
    std::string incoming_;
    // Guarded by the writer's lock: bytes published since the start, and
    // whether any reader is there to take them.
    LogFanOut::Position published_ = 0;
    std::atomic<std::size_t> readers_{0};

    // The pipe thread's own.
    LogFanOut stream_;
    std::vector<Reader> list_;
    bool refusing_ = false; // a reader was turned away since the list was last below the limit

    std::thread thread_;
};

} // namespace kavrin
