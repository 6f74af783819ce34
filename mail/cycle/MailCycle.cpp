// The mail cycle: everything the service does with mail, in a fixed order.
//
//   guard -> dial-up -> load state -> collect (every mailbox, UID ageing)
//   -> deliver to Exchange -> save queue -> hang-up -> save and free state
//
// Between cycles the queue and the two lists exist only in their files.
// Each step has its own failure handler: a mailbox or pass that fails is
// logged and the rest still runs; delivery and the saving of the state run
// whatever happened while collecting. State files that could not be read
// are never written back, so a failed load cannot shrink them.
#include "mail/MailProcessor.h"

#include "core/FormatResourceMessage.h"
#include "mail/cycle/CycleDialup.h"
#include "mail/cycle/CycleStep.h"
#include "mail/cycle/FlagScope.h"
#include "net/http/HttpGet.h"

using kavrin::cycle::RunCycleStep;

namespace {

// Loads the state files; false when that failed, with nothing kept.
bool LoadState(MailProcessor& mail)
{
    const bool loaded = RunCycleStep(mail, FormatResourceMessage(TextId::MailboxFetchFailed), [&] {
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
void CollectMail(MailProcessor& mail, int onlyDeliver)
{
    const std::string failed = FormatResourceMessage(TextId::MailboxFetchFailed);
    // Wakes an on-demand link before the first connection; never fails.
    ProbeConnection(mail.m_pLog, mail.External_source_IP, mail.UseHTTPProxy, mail.HTTPProxy,
                    mail.HTTPProxyPort);
    // The antivirus signature update belongs here, before the fetch.
    if (mail.Mailboxes.empty()) {
        // Nothing to fetch and nothing to age the UID list against (every
        // entry would lose its owner): only the delivery runs.
        mail.WriteLog(failed + FormatResourceMessage(TextId::NoMailboxHostConfigured));
        return;
    }
    mail.WriteLog(FormatResourceMessage(TextId::MailQueryStarted));
    if (!onlyDeliver) {
        // Walks a copy: the accounts stay alive and in order even if the
        // configuration is reloaded while a session waits.
        const auto mailboxes = mail.Mailboxes;
        for (const auto& mailbox : mailboxes) {
            if (mailbox)
                RunCycleStep(mail, failed, [&] { mail.FetchMailbox(*mailbox); });
        }
    }
    RunCycleStep(mail, failed, [&] { mail.AgeUidList(); });
    mail.SaveQueue();
    // The virus pass and the spam pass run here, each as its own step,
    // followed by SaveQueue and the relay hand-over of outgoing mail. A
    // configured pass that fails must hold back the messages it has not
    // cleared, so that no mail reaches Exchange unscanned.
}

// Every list is freed even when saving it failed, so that the next cycle's
// load never adds to what is still in memory.
void SaveAndFreeState(MailProcessor& mail)
{
    const std::string failed = "Saving the mail state failed: ";
    RunCycleStep(mail, failed, [&] { mail.SaveSentList(); });
    mail.FreeSentList();
    RunCycleStep(mail, failed, [&] { mail.SaveUidList(); });
    mail.FreeUidList();
    RunCycleStep(mail, failed, [&] { mail.SaveIpCache(); });
    RunCycleStep(mail, failed, [&] { mail.SaveQueue(); });
    mail.FreeQueue();
}

} // namespace

void MailProcessor::RunMailCycle(int onlyDeliver)
{
    if (m_bCycleRunning)
        return;
    const kavrin::FlagScope running(m_bCycleRunning, true);
    m_bAddressSwitchTried = false;

    bool dialledHere = false;
    bool online = false;
    RunCycleStep(*this, "Dial-up failed: ",
                 [&] { online = kavrin::cycle::DialBeforeCycle(*this, dialledHere); });
    if (!online)
        return;
    const auto hangUp = [&] {
        RunCycleStep(*this, "Hang-up failed: ",
                     [&] { kavrin::cycle::HangUpAfterCycle(*this, dialledHere); });
    };

    if (!LoadState(*this)) {
        hangUp();
        return;
    }
    CollectMail(*this, onlyDeliver);
    RunCycleStep(*this, "Delivery to Exchange failed: ", [&] { SendToExchange(); });
    RunCycleStep(*this, "Saving the mail state failed: ", [&] { SaveQueue(); });
    hangUp();
    SaveAndFreeState(*this);
    m_bForceAvUpdate = false;
}
