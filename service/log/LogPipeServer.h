// LogPipeServer: the log pipe through which an administrator program on the
// same machine watches the service's log. It is the Unix stream socket
// "KavrinLogPipe" in the run folder, mode 0660 (owner and group may read
// the log), bound while the service runs and removed when it stops; a
// stale socket left by a service that died is replaced, a live one or a
// file of another kind is never touched.
//
// Each new reader first receives the log backlog (the last 100 lines),
// then every new line, each followed by "\n", without gap or repetition;
// the replay control code sends the whole backlog again to every reader.
// At most 255 readers are served; a further one is turned away at once (it
// reads end of stream). The readers are written by a thread of their own
// that never waits for one (LogFanOutThread): a reader that falls more
// than 1 MB behind and reads nothing for 2 seconds (or 16 MB behind) is
// disconnected with a log line, one that went away is dropped. Lines about readers reach the log through `report`, which must
// be callable from that thread.
#pragma once

#include "core/archive/UniqueFd.h"
#include "service/log/LogFanOutThread.h"
#include "service/log/LogLineSink.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace kavrin {

class LogWriter;

class LogPipeServer final : public LogLineSink {
public:
    static constexpr const char* kName = "KavrinLogPipe";
    static constexpr std::size_t kMaxReaders = 255;

    using Report = std::function<void(std::string text)>;

    // Binds runFolder + kName (runFolder ends with "/"), registers with the
    // writer and starts the readers' thread. Throws std::runtime_error with
    // the reason when the socket cannot be made.
    LogPipeServer(LogWriter& writer, const std::string& runFolder, Report report);
    // Stops the thread, disconnects every reader and removes the socket.
    ~LogPipeServer() override;
    LogPipeServer(const LogPipeServer&) = delete;
    LogPipeServer& operator=(const LogPipeServer&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    // Readers connected now (any thread).
    [[nodiscard]] std::size_t ReaderCount() const { return m_readers.ReaderCount(); }

    // LogLineSink: called by the writer under its backlog lock.
    void PublishLogLine(const std::string& line) override;
    void ReplayBacklog(const std::deque<std::string>& backlog) override;

private:
    // On the readers' thread.
    void Accept(UniqueFd fd);

    LogWriter& m_writer;
    std::string m_path;
    Report m_report;
    UniqueFd m_listen;
    bool m_refusing = false; // a reader was turned away since there was room
    LogFanOutThread m_readers;
};

} // namespace kavrin
