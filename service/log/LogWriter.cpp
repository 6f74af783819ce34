#include "service/log/LogWriter.h"

#include "core/archive/FileIo.h"

#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "core/datefile/DateText.h"
#include "core/registry/RegistryValueFunctions.h"
#include "core/registry/RegistryWriteFailure.h"
#include "platform/files/RenameNoReplace.h"
#include "platform/signalsafe/LogSafeText.h"
#include "service/log/RecycledLines.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <locale.h>
#include <unistd.h>

namespace kavrin {
namespace {

locale_t CLocale()
{
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

LogWriter::LogWriter(Kavrin_Configuration& config, std::string folder)
    : m_config(config), m_folder(std::move(folder)), m_now([] { return std::time(nullptr); })
{
}

std::string LogWriter::TimeStamp(std::time_t when)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char buffer[128];
    const std::size_t n = CLocale() ? ::strftime_l(buffer, sizeof buffer, "%c", &local, CLocale())
                                    : std::strftime(buffer, sizeof buffer, "%c", &local);
    return std::string(buffer, n);
}

void LogWriter::WriteLogLine(const std::string& text)
{
    const std::time_t now = m_now();
    if (now != m_stampSecond) {
        // A service logs many lines a second: the clock is turned into text
        // once for each second, not for each line.
        m_stamp = TimeStamp(now);
        m_stamp += ": ";
        m_today = FormatDateStamp(now);
        m_stampSecond = now;
    }
    CheckDayChange();

    // The line end a text may carry is no part of the line; everything else
    // is shown as it is, in the visible form that keeps a line one line.
    std::string_view body = text;
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r')
        body.remove_suffix(1);
    // One buffer holds the line as the file gets it, with CR LF; the
    // backlog and the sinks get it without.
    m_record.assign(m_stamp);
    AppendLogSafe(m_record, body);
    m_record += "\r\n";
    AppendToFile(m_record, now);
    m_record.resize(m_record.size() - 2);
    PublishWithBacklog(m_record);

    std::vector<LogLineSink*> after;
    {
        const std::lock_guard guard(m_lock);
        if (m_afterBacklog.empty())
            return;
        after = m_afterBacklog;
    }
    // A copy: what a sink does must not reach the buffer the next line uses.
    const std::string line = m_record;
    for (LogLineSink* sink : after)
        sink->PublishLogLine(line);
}

void LogWriter::CheckDayChange()
{
    const std::string& today = m_today;
    if (today == m_config.Current_Logfile_Date)
        return;
    if (m_config.Logfileoption == kLogDailyFiles) {
        // A failed move (no file yet, or the dated name taken because the
        // clock went back) keeps the lines coming into the current file;
        // the dated file of that day is never overwritten.
        (void)RenameNoReplace(PathOf(kLogFileName),
                              PathOf("KavrinSrv" + m_config.Current_Logfile_Date + ".log"));
        m_file.Reset();
    }
    m_config.Current_Logfile_Date = today;
    // Unstored, the next start takes the day as new again and, with daily
    // files, moves today's lines under today's date. The line goes in
    // before the one being written; this day's change is done already.
    if (!SetRegistryString("Kavrin", "General", "Current_Logfile_Date", today))
        WriteLogLine(RegistryValueNotWrittenText("Kavrin", "General", "Current_Logfile_Date"));
}

void LogWriter::AppendToFile(std::string_view record, std::time_t now)
{
    if (m_file && now != m_fileCheckedAt) {
        const std::string path = PathOf(kLogFileName);
        // A log moved or removed by someone else is not written into unseen
        // for longer than the second in which it went: its name is looked
        // at once a second, not for every line.
        struct stat byName {};
        if (::lstat(path.c_str(), &byName) != 0 || byName.st_ino != m_fileInode || byName.st_dev != m_fileDevice)
            m_file.Reset();
    }
    if (!m_file) {
        const std::string path = PathOf(kLogFileName);
        // A link in the log's place is not written through: the line then
        // misses from the file, not lands in the file the link leads to.
        m_file = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
        struct stat open {};
        if (m_file && ::fstat(m_file.Get(), &open) != 0)
            m_file.Reset();
        if (!m_file)
            return; // the line then misses from the file only
        m_fileInode = open.st_ino;
        m_fileDevice = open.st_dev;
    }
    m_fileCheckedAt = now;
    (void)kavrin::TryWriteAll(m_file.Get(), record);
}

void LogWriter::PublishWithBacklog(const std::string& line)
{
    const std::lock_guard guard(m_lock);
    (void)PushRecycledLine(m_backlog, kBacklogLines, line, "\n");
    for (LogLineSink* sink : m_withBacklog)
        sink->PublishLogLine(line);
}

void LogWriter::AddSink(LogLineSink& sink, SinkOrder order)
{
    const std::lock_guard guard(m_lock);
    (order == SinkOrder::WithBacklog ? m_withBacklog : m_afterBacklog).push_back(&sink);
}

void LogWriter::RemoveSink(LogLineSink& sink)
{
    const std::lock_guard guard(m_lock);
    std::erase(m_withBacklog, &sink);
    std::erase(m_afterBacklog, &sink);
}

void LogWriter::ReplayBacklog()
{
    const std::lock_guard guard(m_lock);
    for (LogLineSink* sink : m_withBacklog)
        sink->ReplayBacklog(m_backlog);
}

std::deque<std::string> LogWriter::Backlog() const
{
    const std::lock_guard guard(m_lock);
    return m_backlog;
}

void LogWriter::WithBacklog(const std::function<void(const std::deque<std::string>&)>& visit) const
{
    const std::lock_guard guard(m_lock);
    visit(m_backlog);
}

} // namespace kavrin
