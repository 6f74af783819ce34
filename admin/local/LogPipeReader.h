// LogPipeReader: the administrator's end of the local service's log pipe
// (the Unix stream socket KavrinLogPipe in the run folder). Each read takes
// what waits without blocking, and hands on every complete line (the text
// before its "\n"); a line whose "\n" has not arrived yet is kept for the
// next read. A service that stops simply delivers nothing more.
#pragma once

#include <functional>
#include <string>

namespace kavrin::adminui {

class LogPipeReader {
public:
    static constexpr const char* kName = "KavrinLogPipe";

    LogPipeReader() = default;
    ~LogPipeReader();
    LogPipeReader(const LogPipeReader&) = delete;
    LogPipeReader& operator=(const LogPipeReader&) = delete;

    // Connects to runFolder + kName; false when no service listens there.
    bool Open(const std::string& runFolder);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    // Reads what waits (a bounded amount per call) and passes each line on.
    void ReadLines(const std::function<void(const std::string&)>& line);

private:
    int fd_ = -1;
    std::string m_strPipeRest;
};

} // namespace kavrin::adminui
