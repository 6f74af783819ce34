// LogLineSink: a place that every log line of the service goes to besides
// the log file and the backlog: the log-pipe readers and the administrators
// connected over TCP plug in here. The writer hands each finished line
// (time stamp, ": ", text; no line end) to every registered sink in
// registration order. Sinks must not log themselves and must not block: a
// slow reader keeps its own buffer or misses lines, the service never waits.
#pragma once

#include <deque>
#include <string>

namespace kavrin {

class LogLineSink {
public:
    virtual ~LogLineSink() = default;

    // One new line, without line end.
    virtual void PublishLogLine(const std::string& line) = 0;
    // The whole backlog again (entries end with "\n"), oldest first; asked
    // for by the replay control code. Sinks that keep no readers of the
    // backlog ignore it.
    virtual void ReplayBacklog(const std::deque<std::string>& backlog) { (void)backlog; }
};

} // namespace kavrin
