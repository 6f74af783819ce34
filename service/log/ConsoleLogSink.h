// ConsoleLogSink: in "debug" mode every log line also goes to the console
// (standard output) as it is written, the same text as in the log file.
// The console must never hold the service up (a terminal stopped with
// Ctrl+S, a pipe nobody reads): a terminal or pipe is written through a
// descriptor of its own in non-blocking mode, and what it cannot take now
// is left out and counted, the count shown with the next line it takes.
// A regular file is written as it is (it never blocks).
#pragma once

#include "core/archive/UniqueFd.h"
#include "service/log/LogLineSink.h"

#include <cstddef>
#include <string>

namespace kavrin {

class LogWriter;

class ConsoleLogSink final : public LogLineSink {
public:
    // Registers with `writer` (after the backlog, on the service thread)
    // for its whole life; writes to `fd` (not owned; standard output).
    ConsoleLogSink(LogWriter& writer, int fd);
    ~ConsoleLogSink() override;
    ConsoleLogSink(const ConsoleLogSink&) = delete;
    ConsoleLogSink& operator=(const ConsoleLogSink&) = delete;

    void PublishLogLine(const std::string& line) override;

    // Lines left out so far because the console took nothing.
    [[nodiscard]] std::size_t Skipped() const { return m_skipped; }

private:
    // True when all of `text` went out.
    bool Write(const std::string& text);

    LogWriter& m_writer;
    UniqueFd m_own; // a non-blocking descriptor of the console's own, when one could be made
    int m_fd = -1;
    std::size_t m_skipped = 0;
    std::string m_record;
};

} // namespace kavrin
