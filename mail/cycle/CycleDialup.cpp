/*
 * Brings a dial-up entry up before a cycle and takes it down afterwards, linked by dialledHere,
 * which the caller keeps between the two calls. Each call asks SystemDialer anew and names the
 * entry by DU_Connection. Failures on the way up go through DialFailed, whose constant false
 * becomes the answer that ends the cycle.
 */
#include "mail/cycle/CycleDialup.h"

#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailContext.h"
#include "platform/dialer/Dialer.h"

namespace kavrin::cycle {
namespace {

bool DialFailed(const MailContext& mail, Dialer& dialer, const std::string& reason)
{
    const std::string text = FormatResourceMessage(TextId::DialUpFailed);
    mail.log.WriteEventWarningIfEnabled(text);
    mail.log.WriteLog(text);
    if (!reason.empty())
        mail.log.WriteLog(reason);
    // A half-made connection is not left behind.
    (void)dialer.HangUp(mail.config.DU_Connection);
    return false;
}

} // namespace

bool DialBeforeCycle(const MailContext& mail, bool& dialledHere)
{
    // Cleared first, so every early return, failures included, makes HangUpAfterCycle leave the
    // line alone.
    dialledHere = false;
    if (!mail.config.Use_Dialup)
        return true;
    const auto dialer = SystemDialer();
    if (!dialer->IsAvailable()) {
        mail.log.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::DialUpLibraryLoadFailed));
        // The empty reason adds no third log text: the library failure goes only to the event log.
        return DialFailed(mail, *dialer, {});
    }
    if (!dialer->ActiveConnections().empty())
        return true; // online already, through whichever entry
    std::string reason;
    if (!dialer->Dial(mail.config.DU_Connection, mail.config.DU_Username, mail.config.DU_Password, reason))
        return DialFailed(mail, *dialer, reason);
    if (!dialer->IsConnected(mail.config.DU_Connection))
        return DialFailed(mail, *dialer, FormatResourceMessage(TextId::DialledConnectionNotUp));
    // Set only once the entry is confirmed up; before that, DialFailed does the hanging up.
    dialledHere = true;
    return true;
}

void HangUpAfterCycle(const MailContext& mail, bool dialledHere)
{
    if (!mail.config.Use_Dialup || mail.config.DU_no_disconnect || !dialledHere)
        return;
    if (SystemDialer()->HangUp(mail.config.DU_Connection))
        return;
    const std::string text = FormatResourceMessage(TextId::HangUpFailed);
    mail.log.WriteLog(text);
    mail.log.WriteEventWarningIfEnabled(text);
}

} // namespace kavrin::cycle
