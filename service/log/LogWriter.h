// LogWriter: the service's log. Every line is time-stamped ("%c" in the C
// locale, ": ", the text without its line end, in the visible form of
// LogSafeText.h, so no text makes a second line anywhere) and goes, in this order, to the log file
// "KavrinSrv.log" in the program folder (appended to with one write per
// line, so it is in the file when the call returns; the file stays open and
// is opened again after our own move or trim, or within a second when
// something else moved or removed it), to the 100-line backlog,
// and to every registered LogLineSink (log-pipe readers, administrators).
//
// With daily files (Logfileoption 1) the first line of a new day moves the
// file to "KavrinSrv<previous date>.log"; an existing dated file is never
// replaced. Without them, TrimLogFile keeps the one file to its last
// Max_Logfile_Length kilobytes at a line boundary.
//
// Nothing here throws or reports a failure to the caller: a line that
// cannot reach the file still reaches the backlog and the sinks.
// WriteLogLine runs on the service thread; the backlog and the sink lists
// are guarded by one lock so that other threads may read the backlog and
// replay it (the control thread, the log-pipe thread).
#pragma once

#include "core/archive/UniqueFd.h"
#include "service/log/LogLineSink.h"

#include <ctime>
#include <sys/types.h>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Kavrin_Configuration;

namespace kavrin {

class LogWriter {
public:
    static constexpr std::size_t kBacklogLines = 100;
    static constexpr const char* kLogFileName = "KavrinSrv.log";

    // Where a sink gets each line: together with the backlog entry, under
    // the backlog lock (a log-pipe reader then sees the backlog and the live
    // lines without gap or repetition), or afterwards on the service thread
    // (sockets driven by the service thread's pump).
    enum class SinkOrder { WithBacklog, AfterBacklog };

    // config supplies and receives Current_Logfile_Date and reads
    // Logfileoption; folder is where the log files live ("" = working
    // directory, else ending in "/").
    LogWriter(Kavrin_Configuration& config, std::string folder);
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void WriteLogLine(const std::string& text);
    // Cuts `name` (relative to the folder) to its last maxKilobytes at a
    // line boundary; does nothing with daily files.
    void TrimLogFile(const std::string& name, int maxKilobytes);

    void AddSink(LogLineSink& sink, SinkOrder order);
    void RemoveSink(LogLineSink& sink);
    // Hands the backlog to every WithBacklog sink again (any thread).
    void ReplayBacklog();
    // A copy of the backlog, oldest first, each entry ending with "\n".
    [[nodiscard]] std::deque<std::string> Backlog() const;
    // Runs `visit` on the backlog under the lock that also orders the
    // WithBacklog sinks' lines: a reader that takes the backlog here and the
    // lines published afterwards misses none and sees none twice.
    void WithBacklog(const std::function<void(const std::deque<std::string>&)>& visit) const;

    // The wall clock used for time stamps and the day check (tests).
    void SetClock(std::function<std::time_t()> now) { m_now = std::move(now); }
    void SetFolder(std::string folder)
    {
        m_folder = std::move(folder);
        m_file.Reset();
    }
    [[nodiscard]] std::string PathOf(const std::string& name) const { return m_folder + name; }

    // "%c" of the time in local time, C locale.
    [[nodiscard]] static std::string TimeStamp(std::time_t when);

private:
    // Moves the daily file when m_today is no longer the log's date.
    void CheckDayChange();
    // One record, with its line end.
    void AppendToFile(std::string_view record, std::time_t now);
    void PublishWithBacklog(const std::string& line);

    Kavrin_Configuration& m_config;
    std::string m_folder;
    // The open log file, which file it is, and the second its name was
    // last seen to lead to it.
    UniqueFd m_file;
    ino_t m_fileInode = 0;
    dev_t m_fileDevice = 0;
    std::time_t m_fileCheckedAt = 0;
    std::function<std::time_t()> m_now;
    // The second the stamp and the date are of: "%c: " and "YYYYMMDD".
    std::time_t m_stampSecond = -1;
    std::string m_stamp;
    std::string m_today;
    // The line being written, with CR LF: it keeps its storage from line
    // to line.
    std::string m_record;

    mutable std::mutex m_lock; // the backlog and both sink lists
    std::deque<std::string> m_backlog;
    std::vector<LogLineSink*> m_withBacklog;
    std::vector<LogLineSink*> m_afterBacklog;
};

} // namespace kavrin
