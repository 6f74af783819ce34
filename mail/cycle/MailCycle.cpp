// The mail cycle: everything the service does with mail, in a fixed order.
// This is the one place that lists a cycle's steps:
//
//   guard -> dial-up -> load state -> collect (every mailbox, UID ageing,
//   the passes, the outgoing relay) -> deliver to Exchange -> save queue -> hang-up -> save and
//   free state
//
// Between cycles the queue and the two lists exist only in their files.
// Each step has its own failure handler: a mailbox or pass that fails is
// logged and the rest still runs; delivery and the saving of the state run
// whatever happened while collecting. State files that could not be read
// are never written back, so a failed load cannot shrink them.
#include "mail/MailProcessor.h"

#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/cycle/CycleDialup.h"
#include "mail/cycle/CycleStep.h"
#include "mail/cycle/FlagScope.h"
#include "net/http/HttpGet.h"

using kavrin::cycle::RunCycleStep;

namespace {

// Loads the state files; false when that failed, with nothing kept.
bool LoadState(MailProcessor& mail)
{
    const bool loaded = RunCycleStep(mail.Logger(), FormatResourceMessage(TextId::StateLoadFailed), [&] {
        mail.LoadSentList();
        mail.LoadUidList();
        mail.LoadQueue();
    });
    if (!loaded) {
        mail.FreeSentList();
        mail.FreeUidList();
        mail.FreeQueue();
    }
    return loaded;
}

// The collecting block: mailboxes, UID ageing and the passes over the queue.
void CollectMail(MailProcessor& mail, kavrin::CycleKind kind)
{
    const Kavrin_Configuration& config = mail.Config();
    const kavrin::MailLog log = mail.Logger();
    const std::string failed = FormatResourceMessage(TextId::MailboxFetchFailed);
    // Wakes an on-demand link before the first connection; never fails.
    ProbeConnection(mail.m_pLog, config.External_source_IP, config.UseHTTPProxy, config.HTTPProxy,
                    config.HTTPProxyPort);
    RunCycleStep(log, FormatResourceMessage(TextId::AvUpdateCheckFailed), [&] { mail.CheckAntivirusUpdate(kind); });
    if (config.Mailboxes.empty()) {
        // Nothing to fetch and nothing to age the UID list against (every
        // entry would lose its owner): only the delivery runs.
        mail.WriteLog(failed + FormatResourceMessage(TextId::NoMailboxHostConfigured));
        // What is queued still never reaches Exchange unscanned.
        RunCycleStep(log, FormatResourceMessage(TextId::VirusPassFailed), [&] { mail.RunVirusPass(); });
        return;
    }
    mail.WriteLog(FormatResourceMessage(TextId::MailQueryStarted));
    if (kind == kavrin::CycleKind::WithFetch) {
        // Walks a copy: the accounts stay alive and in order even if the
        // configuration is reloaded while a session waits.
        const auto mailboxes = config.Mailboxes;
        for (const auto& mailbox : mailboxes) {
            if (mailbox)
                RunCycleStep(log,
                             mailbox->IMAP_not_POP ? FormatResourceMessage(TextId::ImapFetchFailed) : failed,
                             [&] { mail.FetchMailbox(*mailbox); });
        }
    }
    RunCycleStep(log, FormatResourceMessage(TextId::UidListAgeingFailed), [&] { mail.AgeUidList(); });
    mail.SaveQueue();
    RunCycleStep(log, FormatResourceMessage(TextId::VirusPassFailed), [&] { mail.RunVirusPass(); });
    // A configured pass that fails must hold back the messages it has not
    // cleared, so that no mail reaches Exchange unscanned.
    RunCycleStep(log, FormatResourceMessage(TextId::SpamPassFailed), [&] { mail.RunSpamPass(); });
    mail.SaveQueue();
    // Outgoing mail goes to the relay server; what bounced is delivered
    // to the postmaster by this cycle's delivery.
    mail.CheckOutgoingQueue(true);
}

// Every list is freed even when saving it failed, so that the next cycle's
// load never adds to what is still in memory.
void SaveAndFreeState(MailProcessor& mail)
{
    const std::string failed = FormatResourceMessage(TextId::StateSaveFailed);
    const kavrin::MailLog log = mail.Logger();
    RunCycleStep(log, failed, [&] { mail.SaveSentList(); });
    mail.FreeSentList();
    RunCycleStep(log, failed, [&] { mail.SaveUidList(); });
    mail.FreeUidList();
    RunCycleStep(log, failed, [&] { mail.SaveIpCache(); });
    RunCycleStep(log, failed, [&] { mail.SaveQueue(); });
    mail.FreeQueue();
}

} // namespace

void MailProcessor::RunMailCycle(kavrin::CycleKind kind)
{
    if (m_bCycleRunning)
        return;
    const kavrin::FlagScope running(m_bCycleRunning, true);
    m_state.m_bAddressSwitchTried = false;
    const kavrin::MailContext mail = Context();

    bool dialledHere = false;
    bool online = false;
    RunCycleStep(mail.log, FormatResourceMessage(TextId::DialUpStepFailed),
                 [&] { online = kavrin::cycle::DialBeforeCycle(mail, dialledHere); });
    if (!online)
        return;
    const auto hangUp = [&] {
        RunCycleStep(mail.log, FormatResourceMessage(TextId::HangUpStepFailed),
                     [&] { kavrin::cycle::HangUpAfterCycle(mail, dialledHere); });
    };

    if (!LoadState(*this)) {
        hangUp();
        return;
    }
    CollectMail(*this, kind);
    RunCycleStep(mail.log, FormatResourceMessage(TextId::ExchangeDeliveryFailed), [&] { SendToExchange(); });
    RunCycleStep(mail.log, FormatResourceMessage(TextId::StateSaveFailed), [&] { SaveQueue(); });
    hangUp();
    SaveAndFreeState(*this);
    m_state.m_bForceAvUpdate = false;
}
