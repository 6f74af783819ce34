#include "service/log/LogWriter.h"

#include "core/archive/FileIo.h"

#include "core/config/Kavrin_Configuration.h"
#include "core/datefile/DateText.h"
#include "core/registry/RegistryValueFunctions.h"
#include "platform/files/RenameNoReplace.h"
#include "platform/signalsafe/LogSafeText.h"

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
    : config_(config), folder_(std::move(folder)), now_([] { return std::time(nullptr); })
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
    const std::time_t now = now_();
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
        const std::lock_guard guard(lock_);
        if (afterBacklog_.empty())
            return;
        after = afterBacklog_;
    }
    // A copy: what a sink does must not reach the buffer the next line uses.
    const std::string line = m_record;
    for (LogLineSink* sink : after)
        sink->PublishLogLine(line);
}

void LogWriter::CheckDayChange()
{
    const std::string& today = m_today;
    if (today == config_.Current_Logfile_Date)
        return;
    if (config_.Logfileoption == 1) {
        // A failed move (no file yet, or the dated name taken because the
        // clock went back) keeps the lines coming into the current file;
        // the dated file of that day is never overwritten.
        (void)RenameNoReplace(PathOf(kLogFileName),
                              PathOf("KavrinSrv" + config_.Current_Logfile_Date + ".log"));
        file_.Reset();
    }
    config_.Current_Logfile_Date = today;
    SetRegistryString("Kavrin", "General", "Current_Logfile_Date", today);
}

void LogWriter::AppendToFile(std::string_view record, std::time_t now)
{
    if (file_ && now != fileCheckedAt_) {
        const std::string path = PathOf(kLogFileName);
        // A log moved or removed by someone else is not written into unseen
        // for longer than the second in which it went: its name is looked
        // at once a second, not for every line.
        struct stat byName {};
        if (::stat(path.c_str(), &byName) != 0 || byName.st_ino != fileInode_ || byName.st_dev != fileDevice_)
            file_.Reset();
    }
    if (!file_) {
        const std::string path = PathOf(kLogFileName);
        file_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        struct stat open {};
        if (file_ && ::fstat(file_.Get(), &open) != 0)
            file_.Reset();
        if (!file_)
            return; // the line then misses from the file only
        fileInode_ = open.st_ino;
        fileDevice_ = open.st_dev;
    }
    fileCheckedAt_ = now;
    (void)kavrin::TryWriteAll(file_.Get(), record);
}

void LogWriter::PublishWithBacklog(const std::string& line)
{
    const std::lock_guard guard(lock_);
    // The entry that leaves the backlog lends its buffer to the new one.
    std::string entry;
    if (backlog_.size() >= kBacklogLines) {
        entry = std::move(backlog_.front());
        backlog_.pop_front();
    }
    entry.assign(line);
    entry += '\n';
    backlog_.push_back(std::move(entry));
    while (backlog_.size() > kBacklogLines)
        backlog_.pop_front();
    for (LogLineSink* sink : withBacklog_)
        sink->PublishLogLine(line);
}

void LogWriter::AddSink(LogLineSink& sink, SinkOrder order)
{
    const std::lock_guard guard(lock_);
    (order == SinkOrder::WithBacklog ? withBacklog_ : afterBacklog_).push_back(&sink);
}

void LogWriter::RemoveSink(LogLineSink& sink)
{
    const std::lock_guard guard(lock_);
    std::erase(withBacklog_, &sink);
    std::erase(afterBacklog_, &sink);
}

void LogWriter::ReplayBacklog()
{
    const std::lock_guard guard(lock_);
    for (LogLineSink* sink : withBacklog_)
        sink->ReplayBacklog(backlog_);
}

std::deque<std::string> LogWriter::Backlog() const
{
    const std::lock_guard guard(lock_);
    return backlog_;
}

void LogWriter::WithBacklog(const std::function<void(const std::deque<std::string>&)>& visit) const
{
    const std::lock_guard guard(lock_);
    visit(backlog_);
}

} // namespace kavrin
