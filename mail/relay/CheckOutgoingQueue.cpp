// When the relay client runs: inside a cycle on the queue the cycle has
// loaded; from the run loop on a queue loaded for it, under the cycle guard.
#include "mail/MailProcessor.h"

#include "core/FormatResourceMessage.h"
#include "mail/cycle/CycleStep.h"
#include "mail/cycle/FlagScope.h"
#include "mail/relay/OutgoingRelay.h"

void MailProcessor::SendOutgoingMail()
{
    kavrin::relay::OutgoingRelay(Context()).Run();
}

void MailProcessor::CheckOutgoingQueue(bool afterFetch)
{
    using kavrin::cycle::RunCycleStep;
    if (!kavrin::relay::IsRelayDue(m_config, afterFetch))
        return;
    const kavrin::MailLog log = Logger();
    if (m_state.IsQueueLoaded()) {
        RunCycleStep(log, FormatResourceMessage(TextId::OutgoingRelayFailed), [&] {
            if (kavrin::relay::HasOutgoingMail(m_state.m_queue))
                SendOutgoingMail();
        });
        return;
    }
    // A cycle that has not loaded the queue yet sends its outgoing mail
    // itself once it has. A queue file without outgoing mail is not read.
    if (m_bCycleRunning || !m_state.MayHoldOutgoingMail())
        return;
    const kavrin::FlagScope running(m_bCycleRunning, true);
    // Not idle meanwhile: an administrator's cycle waits, and a
    // configuration upload is parked, until the connection is over.
    const kavrin::FlagScope busy(m_bIdle, false);
    const bool loaded = RunCycleStep(log, FormatResourceMessage(TextId::OutgoingRelayFailed), [&] { LoadQueue(); });
    if (loaded) {
        RunCycleStep(log, FormatResourceMessage(TextId::OutgoingRelayFailed), [&] {
            if (kavrin::relay::HasOutgoingMail(m_state.m_queue))
                SendOutgoingMail(); // saves the queue
            else
                SaveQueue(); // stray files the load took in are kept
        });
    }
    FreeQueue();
}
