#include "service/events/ServiceEvents.h"

#include "core/config/EventWarningSink.h"

#include <cstdio>
#include <mutex>

namespace kavrin {
namespace {

std::mutex g_eventLock;
EventWriter g_writer;

void WriteToStderr(EventType type, const std::string& text)
{
    const char* kind = type == EventType::Information ? "Information"
                       : type == EventType::Warning   ? "Warning"
                                                      : "Error";
    std::fprintf(stderr, "KavrinSrv %s: %s\n", kind, text.c_str());
    std::fflush(stderr);
}

void Write(EventType type, const std::string& text)
{
    EventWriter writer;
    {
        const std::lock_guard guard(g_eventLock);
        writer = g_writer;
    }
    if (writer)
        writer(type, text);
    else
        WriteToStderr(type, text);
}

} // namespace

void SetEventWriter(EventWriter writer)
{
    {
        const std::lock_guard guard(g_eventLock);
        g_writer = std::move(writer);
    }
    SetEventWarningSink([](const std::string& text) { WriteEventWarning(text); });
}

void WriteEventInfo(const std::string& text) { Write(EventType::Information, text); }
void WriteEventWarning(const std::string& text) { Write(EventType::Warning, text); }
void WriteEventError(const std::string& text) { Write(EventType::Error, text); }

} // namespace kavrin
