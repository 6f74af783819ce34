// What the delivery does with a message Exchange refused, as configured:
// retry, delete, move to BADMAIL, redirect, or put in a placeholder sender;
// the size refusal that always moves to TOOLARGE; and the replacement of a
// message whose file vanished. A move deletes the message only once its
// copy is in place; when the copy cannot be made the message stays queued
// and the postmaster is told so.
#include "mail/delivery/ExchangeDelivery.h"

#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "core/text/AsciiCase.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/RecipientSelection.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/message/cMessage.h"
#include "mail/state/MailState.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kavrin::delivery {

namespace {

constexpr const char* kBadmailFolder = "badmail";
constexpr const char* kTooLargeFolder = "toolarge";

std::string EmlName(std::string fileName)
{
    for (std::size_t at = 0; (at = fileName.find(".msg", at)) != std::string::npos; at += 4)
        fileName.replace(at, 4, ".eml");
    return fileName;
}

// A copy's failure as the English warning mail gives it.
std::string WarningMailReason(const std::string& failure)
{
    return failure == FormatResourceMessage(TextId::CopyNameTaken) ? kCopyNameTakenEnglish : failure;
}

} // namespace

void ExchangeDelivery::AppendWarning(std::unique_ptr<cMessage> warning)
{
    warning->m_bWarningMail = true;
    m_mail.state.m_queue.push_back(std::move(warning));
}

bool ExchangeDelivery::DropRefusedWarning(cMessage& message, const std::string& reply)
{
    if (!message.m_bWarningMail)
        return false;
    // A warning about a refused warning would be refused alike, and beget
    // the next: the chain ends here, with one line.
    Log(FormatResourceMessage(TextId::RefusedWarningDropped, message.GetFileName(), ReplyVisible(reply)));
    message.m_bDelete = true;
    message.m_bInTransfer = false;
    return true;
}

void ExchangeDelivery::ReplaceByConsistencyWarning(Queue::iterator position)
{
    const std::string oldName = (*position)->GetFileName();
    *position = BuildConsistencyWarning(m_mail.config.Postmaster, oldName);
    (*position)->m_bWarningMail = true;
    Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::MessageFileOpenFailed, oldName));
}

bool ExchangeDelivery::ReactToMissingSender(cMessage& message, std::vector<std::string>& senders)
{
    switch (m_mail.config.React_on_Exchange_Err3) {
    case kavrin::kNoSenderDelete:
        Delete(message, Stage::BeforeData);
        return false;
    case kavrin::kNoSenderBadmail:
        MoveToBadmail(message, Stage::BeforeData, BadmailReasonLine(BadmailReason::NoSender));
        return false;
    default:
        // kNoSenderPlaceholder, and any value the setting does not know:
        // without a sender the transaction could not even begin.
        Log(FormatResourceMessage(TextId::SenderSubstituted, kPlaceholderSender));
        senders.assign(1, kPlaceholderSender);
        return true;
    }
}

bool ExchangeDelivery::ReactToNoAcceptedRecipient(cMessage& message, const std::string& reply)
{
    if (DropRefusedWarning(message, reply))
        return false;
    switch (m_mail.config.React_on_Exchange_Err1) {
    case kavrin::kReactRetry:
        Retry();
        break;
    case kavrin::kReactDelete:
        Delete(message, Stage::BeforeData);
        break;
    case kavrin::kReactBadmail:
        MoveToBadmail(message, Stage::BeforeData, BadmailReasonLine(BadmailReason::Recipient));
        break;
    case kavrin::kReactRedirect:
        Log(FormatResourceMessage(TextId::WillRedirectTo, RedirectTarget(message)));
        return true;
    default:
        break;
    }
    return false;
}

void ExchangeDelivery::ReactToRefusal(cMessage& message, Stage stage, const std::string& reasonLine,
                                      const std::string& reply)
{
    if (DropRefusedWarning(message, reply))
        return;
    switch (m_mail.config.React_on_Exchange_Err2) {
    case kavrin::kReactRetry:
        Retry();
        break;
    case kavrin::kReactDelete:
        Delete(message, stage);
        break;
    case kavrin::kReactBadmail:
        MoveToBadmail(message, stage, reasonLine);
        break;
    default:
        break;
    }
}

void ExchangeDelivery::Retry()
{
    Log(FormatResourceMessage(TextId::WillRetryNextCycle));
}

void ExchangeDelivery::Delete(cMessage& message, Stage stage)
{
    Log(FormatResourceMessage(TextId::WillBeDeleted));
    if (stage == Stage::AtEndOfData)
        message.m_bDelete = true;
    else
        message.m_bSent = true;
    message.m_bInTransfer = false;
    m_repeat = true;
}

std::string ExchangeDelivery::CopyAside(const cMessage& message, const std::string& folder) const
{
    // An existing folder is no error; a missing one shows in the copy.
    (void)::mkdir(folder.c_str(), 0777);
    const std::string target = folder + "/" + EmlName(message.GetFileName());
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0)
        return FormatResourceMessage(TextId::CopyNameTaken);
    errno = 0;
    if (message.CopyToFolder(folder, "eml"))
        return {};
    const int error = errno;
    if (::lstat(target.c_str(), &info) == 0)
        return FormatResourceMessage(TextId::CopyNameTaken);
    return error != 0 ? std::strerror(error) : FormatResourceMessage(TextId::CopyFailed);
}

void ExchangeDelivery::MoveToBadmail(cMessage& message, Stage stage, const std::string& reasonLine)
{
    Log(FormatResourceMessage(TextId::WillMoveToBadmail));
    const std::string failure = CopyAside(message, kBadmailFolder);
    if (!failure.empty()) {
        // Without its copy the message must not go: it stays queued for a
        // later attempt, and the postmaster learns what really happened.
        Log(FormatResourceMessage(TextId::MessageCopyFailedLog,
                                  m_mail.config.ProgramFolder + kBadmailFolder + "/" + EmlName(message.GetFileName()),
                                  failure));
        AppendWarning(BuildCopyFailedWarning(m_mail.config.Postmaster, message.GetFileName(), "BADMAIL", reasonLine,
                                      WarningMailReason(failure)));
        return;
    }
    if (stage == Stage::AtEndOfData)
        message.m_bDelete = true;
    else
        message.m_bSent = true;
    message.m_bInTransfer = false;
    AppendWarning(BuildBadmailWarning(m_mail.config.Postmaster, message.GetFileName(), reasonLine));
    m_repeat = true;
}

const std::string& ExchangeDelivery::RedirectTarget(const cMessage& message) const
{
    return message.m_strRerouteTo.empty() ? m_mail.config.Postmaster : message.m_strRerouteTo;
}

bool ExchangeDelivery::MoveToTooLarge(cMessage& message)
{
    const std::string eml = EmlName(message.GetFileName());
    const std::string failure = CopyAside(message, kTooLargeFolder);
    if (!failure.empty()) {
        Log(FormatResourceMessage(TextId::MessageCopyFailedLog,
                                  m_mail.config.ProgramFolder + kTooLargeFolder + "/" + eml, failure));
        AppendWarning(BuildCopyFailedWarning(m_mail.config.Postmaster, message.GetFileName(), "TOOLARGE", kTooLargeReasonLine,
                                      WarningMailReason(failure)));
        return false;
    }
    Log(FormatResourceMessage(TextId::MessageTooLongStored, m_mail.config.ProgramFolder + kTooLargeFolder + "/" + eml));
    AppendWarning(BuildTooLargeWarning(m_mail.config.Postmaster, message.GetFileName()));
    message.m_bDelete = true;
    return true;
}

} // namespace kavrin::delivery
