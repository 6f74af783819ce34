/*
 * Hands each text to one outlet, the log sink or the event log.
 */
#include "mail/MailLog.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/EventWarningSink.h"
#include "core/config/Kavrin_Configuration.h"

namespace kavrin {

void MailLog::WriteLog(const std::string& text) const
{
    if (m_sink)
        m_sink->WriteLogLine(text);
}

// Bypasses the sink; a caller wanting both also calls WriteLog.
void MailLog::WriteEventWarningIfEnabled(const std::string& text) const
{
    if (m_config->Enable_Eventlog)
        ReportEventWarning(text);
}

} // namespace kavrin
