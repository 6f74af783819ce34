/*
 * Passes warning texts to one process-wide function, or to stderr while none is set; a mutex
 * guards that function.
 */
#include "core/config/EventWarningSink.h"

#include <cstdio>
#include <mutex>

namespace kavrin {
namespace {

std::mutex g_sinkMutex;
EventWarningFunction g_sink;

} // namespace

void SetEventWarningSink(EventWarningFunction sink)
{
    const std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void ReportEventWarning(const std::string& text)
{
    EventWarningFunction sink;
    {
        // Only the copy is made under the lock; a sink that itself reports a warning would
        // otherwise lock the mutex twice.
        const std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        std::fprintf(stderr, "Warning: %s\n", text.c_str());
}

} // namespace kavrin
