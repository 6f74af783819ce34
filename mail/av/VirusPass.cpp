// The virus pass, message by message in queue order.
#include "mail/av/VirusPass.h"

#include "core/ExceptionReason.h"
#include "core/FormatResourceMessage.h"
#include "core/address/AddressScan.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailContext.h"
#include "mail/av/AlertMail.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EngineFileList.h"
#include "mail/state/MailState.h"

#include <sys/stat.h>


namespace kavrin::av {
namespace {

// What tells the file an alert mail's wrap left from any other version of
// it: inode, size and modification time.
std::string FileStamp(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

void HoldBack(const MailContext& mail, cMessage& message, int number, const std::string& why)
{
    message.m_bHeldBack = true;
    mail.log.WriteLog(FormatResourceMessage(TextId::VirusScanHeldBack, number, message.GetFileName(), why));
}

} // namespace

void RunVirusPass(const MailContext& mail)
{
    MailState::Queue& queue = mail.state.m_queue;
    if (queue.empty())
        return;
    const Kavrin_Configuration& config = mail.config;
    mail.log.WriteLog(FormatResourceMessage(TextId::VirusScanStarting));
    int counter = 1;
    bool foundInfection = false;
    bool engineFailureReported = false;
    bool operatorMissingLogged = false;
    for (const auto& entry : queue) {
        cMessage& message = *entry;
        const int number = counter++;
        mail.log.WriteLog(FormatResourceMessage(TextId::ScanningMail, number));
        // An alert mail carries the infected mail, so a scan would find the
        // virus again: it is that alert, not a new infection, and is neither
        // wrapped nor routed a second time. Its mark lives in the queue
        // record and so survives a restart; the infection it holds still
        // counts for this cycle.
        if (message.m_bAlertMail && FileStamp(message.GetFileName()) == message.m_strAlertFileStamp) {
            message.m_bInfected = true;
            foundInfection = true;
            continue;
        }
        message.m_bAlertMail = false; // a file put in its place is scanned as any other

        std::string report;
        bool infected = false;
        try {
            infected = message.ScanForVirus(mail.log.Sink(), config.Enable_Antivirus, config.ProgramFolder, report);
        } catch (...) {
            HoldBack(mail, message, number, CurrentExceptionReason());
            continue;
        }
        if (config.Enable_Antivirus == kBuiltInEngine && !AntivirusStartFailure().empty()) {
            if (!engineFailureReported)
                mail.log.WriteLog(EngineNotStartedText() + FormatResourceMessage(TextId::MailsNotScannedThisCycle));
            engineFailureReported = true;
            continue;
        }
        if (LastScanFailed()) {
            HoldBack(mail, message, number, FormatResourceMessage(TextId::AvEngineCouldNotScan));
            continue;
        }
        if (!infected)
            continue;

        message.m_bInfected = true;
        foundInfection = true;
        mail.log.WriteLog(FormatResourceMessage(TextId::VirusFound, message.m_strVirusName, message.m_strSubject,
                                                message.m_strFrom));
        // Redirected to no address it would reach nobody, or a guess: it
        // waits unwrapped, and is scanned and routed again once the
        // address is entered.
        if (config.AV_Deliver_or_Divert == kVirusToOperator && ExtractAddresses(config.Virus_Operator).empty()) {
            if (!operatorMissingLogged)
                mail.log.WriteLog(FormatResourceMessage(TextId::VirusOperatorMissing));
            operatorMissingLogged = true;
            message.m_bHeldBack = true;
            continue;
        }
        try {
            const std::string boundary = NewAlertBoundary();
            message.WrapAsAttachment(AlertMailHead(config, message, boundary, report), boundary);
        } catch (...) {
            // Never delivered as it is: it waits, infected, for a wrap that works.
            message.m_bHeldBack = true;
            mail.log.WriteLog(FormatResourceMessage(TextId::FileError) + ": " + CurrentExceptionReason());
            continue;
        }
        message.m_bAlertMail = true;
        message.m_strAlertFileStamp = FileStamp(message.GetFileName());
        RouteAlertMail(config.AV_Deliver_or_Divert, config.Virus_Operator, message);
    }
    if (!foundInfection && !engineFailureReported)
        mail.log.WriteLog(FormatResourceMessage(TextId::NoVirusFound));
}

} // namespace kavrin::av
