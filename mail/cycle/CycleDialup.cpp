#include "mail/cycle/CycleDialup.h"

#include "core/FormatResourceMessage.h"
#include "mail/MailProcessor.h"
#include "platform/dialer/Dialer.h"

namespace kavrin::cycle {
namespace {

bool DialFailed(MailProcessor& mail, Dialer& dialer, const std::string& reason)
{
    const std::string text = FormatResourceMessage(TextId::DialUpFailed);
    mail.WriteEventWarningIfEnabled(text);
    mail.WriteLog(text);
    if (!reason.empty())
        mail.WriteLog(reason);
    // A half-made connection is not left behind.
    (void)dialer.HangUp(mail.DU_Connection);
    return false;
}

} // namespace

bool DialBeforeCycle(MailProcessor& mail, bool& dialledHere)
{
    dialledHere = false;
    if (!mail.Use_Dialup)
        return true;
    const auto dialer = SystemDialer();
    if (!dialer->IsAvailable()) {
        mail.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::DialUpLibraryLoadFailed));
        return DialFailed(mail, *dialer, {});
    }
    if (!dialer->ActiveConnections().empty())
        return true; // online already, through whichever entry
    std::string reason;
    if (!dialer->Dial(mail.DU_Connection, mail.DU_Username, mail.DU_Password, reason))
        return DialFailed(mail, *dialer, reason);
    if (!dialer->IsConnected(mail.DU_Connection))
        return DialFailed(mail, *dialer, "the dialled connection is not up");
    dialledHere = true;
    return true;
}

void HangUpAfterCycle(MailProcessor& mail, bool dialledHere)
{
    if (!mail.Use_Dialup || mail.DU_no_disconnect || !dialledHere)
        return;
    if (SystemDialer()->HangUp(mail.DU_Connection))
        return;
    const std::string text = FormatResourceMessage(TextId::HangUpFailed);
    mail.WriteLog(text);
    mail.WriteEventWarningIfEnabled(text);
}

} // namespace kavrin::cycle
