// The event writers over the system log's datagram socket.
#include "service/events/ServiceEvents.h"

#include "core/config/EventWarningSink.h"
#include "platform/syslog/SyslogDatagram.h"

#include <unistd.h>

#include <ctime>
#include <mutex>

namespace kavrin {
namespace {

// Guards g_writer only; it is not held while an event is being written.
std::mutex g_eventLock;
// Empty until a writer is installed, and empty again after a null one: events then go to the
// system log.
EventWriter g_writer;

void WriteToSystemLog(EventType type, const std::string& text)
{
    const SyslogSeverity severity = type == EventType::Information ? SyslogSeverity::Information
                                    : type == EventType::Warning   ? SyslogSeverity::Warning
                                                                   : SyslogSeverity::Error;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    (void)SendSyslogDatagram(SyslogSocketPath().c_str(), severity, kEventSource, static_cast<long>(::getpid()), local,
                             text);
}

void Write(EventType type, const std::string& text)
{
    // The writer is copied under the lock and called outside it. A writer that itself reports an
    // event would otherwise lock the same mutex twice, and a slow one would hold up the other
    // threads.
    EventWriter writer;
    {
        const std::lock_guard guard(g_eventLock);
        writer = g_writer;
    }
    if (writer)
        writer(type, text);
    else
        WriteToSystemLog(type, text);
}

} // namespace

void SetEventWriter(EventWriter writer)
{
    {
        const std::lock_guard guard(g_eventLock);
        g_writer = std::move(writer);
    }
    // Needed even when the writer is null, since it connects the core's warnings. The lambda looks
    // up the current writer at each warning, so a later change applies to them too.
    SetEventWarningSink([](const std::string& text) { WriteEventWarning(text); });
}

void WriteEventInfo(const std::string& text) { Write(EventType::Information, text); }
void WriteEventWarning(const std::string& text) { Write(EventType::Warning, text); }
void WriteEventError(const std::string& text) { Write(EventType::Error, text); }

} // namespace kavrin
