#include "mail/MailProcessor.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/EventWarningSink.h"
#include "mail/message/MessageLog.h"

MailProcessor::~MailProcessor()
{
    if (kavrin::MessageLogSink() == m_pLog)
        kavrin::SetMessageLog(nullptr);
}

void MailProcessor::WriteLog(const std::string& text) const
{
    if (m_pLog)
        m_pLog->WriteLogLine(text);
}

void MailProcessor::WriteEventWarningIfEnabled(const std::string& text) const
{
    if (Enable_Eventlog)
        kavrin::ReportEventWarning(text);
}

void MailProcessor::SetLog(Dialog_with_Logfile_and_Trigger* log)
{
    m_pLog = log;
    kavrin::SetMessageLog(log);
}
