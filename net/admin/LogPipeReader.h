// LogPipeReader: the administrator program's reader of the log pipe of the
// service on its own machine (the Unix socket "KavrinLogPipe" in the
// service's run folder). ReadAvailable never waits: a timer calls it, it
// takes what has arrived and hands every complete line (cut at "\n", which
// is not passed on) to the log sink; a line whose "\n" has not arrived yet
// waits for the next call. A line longer than kMaxLine is passed on in
// pieces rather than held without bound.
#pragma once

#include "core/archive/UniqueFd.h"

#include <cstddef>
#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin::admin {

class LogPipeReader {
public:
    static constexpr std::size_t kMaxLine = 1u << 20;

    // Connects to runFolder + "KavrinLogPipe" (runFolder ends with "/").
    // False with the reason when no service serves it there.
    bool Open(const std::string& runFolder, std::string* error = nullptr);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_fd.IsOpen(); }
    // The errno of the last Open that failed (EACCES: the run folder or
    // the pipe is closed to this user; ENOENT, ECONNREFUSED: no service).
    [[nodiscard]] int LastError() const { return m_lastError; }

    // Takes what waits now; false once the service has closed the pipe
    // (the reader is closed then).
    bool ReadAvailable(Dialog_with_Logfile_and_Trigger& log);

private:
    UniqueFd m_fd;
    std::string m_rest;
    int m_lastError = 0;
};

} // namespace kavrin::admin
