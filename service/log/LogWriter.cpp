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
    CheckDayChange(now);

    // The line end a text may carry is no part of the line; everything else
    // is shown as it is, in the visible form that keeps a line one line.
    std::string_view body = text;
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r')
        body.remove_suffix(1);
    std::string line = TimeStamp(now);
    line += ": ";
    line += LogSafe(body);

    AppendToFile(line, now);
    PublishWithBacklog(line);

    std::vector<LogLineSink*> after;
    {
        const std::lock_guard guard(lock_);
        after = afterBacklog_;
    }
    for (LogLineSink* sink : after)
        sink->PublishLogLine(line);
}

void LogWriter::CheckDayChange(std::time_t now)
{
    const std::string today = FormatDateStamp(now);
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

void LogWriter::AppendToFile(const std::string& line, std::time_t now)
{
    const std::string path = PathOf(kLogFileName);
    if (file_ && now != fileCheckedAt_) {
        // A log moved or removed by someone else is not written into unseen
        // for longer than the second in which it went: its name is looked
        // at once a second, not for every line.
        struct stat byName {};
        if (::stat(path.c_str(), &byName) != 0 || byName.st_ino != fileInode_ || byName.st_dev != fileDevice_)
            file_.Reset();
    }
    if (!file_) {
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
    std::string record = line;
    record += "\r\n";
    (void)kavrin::TryWriteAll(file_.Get(), record);
}

void LogWriter::PublishWithBacklog(const std::string& line)
{
    const std::lock_guard guard(lock_);
    backlog_.push_back(line + "\n");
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
