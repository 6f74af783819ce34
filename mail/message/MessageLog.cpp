/*
 * Keeps one process-wide log pointer that is not owned here, so the log must stay alive until null
 * or another log replaces it. Only the stderr text passes through LogSafe().
 */
#include "mail/message/MessageLog.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "platform/signalsafe/LogSafeText.h"

#include <cstdio>

namespace kavrin {

namespace {
Dialog_with_Logfile_and_Trigger* g_log = nullptr;
}

void SetMessageLog(Dialog_with_Logfile_and_Trigger* log)
{
    g_log = log;
}

Dialog_with_Logfile_and_Trigger* MessageLogSink()
{
    return g_log;
}

void ReportMessageError(const std::string& text)
{
    if (g_log)
        g_log->WriteLogLine(text);
    else
        std::fprintf(stderr, "%s\n", LogSafe(text).c_str());
}

} // namespace kavrin
