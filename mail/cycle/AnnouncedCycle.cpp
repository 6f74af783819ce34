// A cycle as the administrator's command and the run loop start it: only
// while the service is idle, framed by the texts 210 and 209 in the log.
#include "mail/MailProcessor.h"

#include "core/FormatResourceMessage.h"
#include "mail/cycle/FlagScope.h"

bool MailProcessor::RunAnnouncedCycle(kavrin::CycleKind kind)
{
    if (!m_bIdle)
        return false;
    const kavrin::FlagScope busy(m_bIdle, false);
    WriteLog(FormatResourceMessage(TextId::MailCycleStarting));
    RunMailCycle(kind);
    WriteLog(FormatResourceMessage(TextId::MailCycleFinished));
    return true;
}
