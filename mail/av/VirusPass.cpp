// The virus pass, message by message in queue order.
#include "mail/av/VirusPass.h"

#include "core/ExceptionReason.h"
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailContext.h"
#include "mail/av/AlertMail.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EngineFileList.h"
#include "mail/state/MailState.h"

#include <map>

namespace kavrin::av {
namespace {

// The alert mails this process made, by the path of their message file:
// the file as the wrap left it and the virus it was made for. An alert
// mail carries the infected message, so a later scan finds the virus again;
// while its file is unchanged it is that alert mail, not a new infection,
// and it is neither wrapped nor routed a second time. Only files still
// queued are kept.
struct AlertMailFile {
    FileIdentity identity;
    std::string virusName;
};
using AlertMailFiles = std::map<std::string, AlertMailFile>;

AlertMailFiles& MadeAlertMails()
{
    static AlertMailFiles files;
    return files;
}


void HoldBack(const MailContext& mail, cMessage& message, int number, const std::string& why)
{
    message.m_bHeldBack = true;
    mail.log.WriteLog("Virus scan of mail " + std::to_string(number) + " (" + message.GetFileName() + ") failed: " +
                      why + "; it stays queued for the next cycle");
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
    const std::string folder = AbsoluteFolder(config.ProgramFolder);
    AlertMailFiles madeBefore;
    madeBefore.swap(MadeAlertMails());
    for (const auto& entry : queue) {
        cMessage& message = *entry;
        const int number = counter++;
        mail.log.WriteLog(FormatResourceMessage(TextId::ScanningMail, number));
        const std::string path = folder + message.GetFileName();
        if (const auto made = madeBefore.find(path);
            made != madeBefore.end() && FileIdentity::OfPath(path) == made->second.identity) {
            message.m_bInfected = true;
            message.m_strVirusName = made->second.virusName;
            MadeAlertMails().insert(*made);
            continue;
        }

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
                mail.log.WriteLog(EngineNotStartedText() + "; the mails of this cycle are not scanned for viruses");
            engineFailureReported = true;
            continue;
        }
        if (LastScanFailed()) {
            HoldBack(mail, message, number, "the antivirus engine could not scan it");
            continue;
        }
        if (!infected)
            continue;

        message.m_bInfected = true;
        foundInfection = true;
        mail.log.WriteLog(FormatResourceMessage(TextId::VirusFound, message.m_strVirusName, message.m_strSubject,
                                                message.m_strFrom));
        try {
            const std::string boundary = NewAlertBoundary();
            message.WrapAsAttachment(AlertMailHead(config, message, boundary, report), boundary);
        } catch (...) {
            // Never delivered as it is: it waits, infected, for a wrap that works.
            message.m_bHeldBack = true;
            mail.log.WriteLog(FormatResourceMessage(TextId::FileError) + ": " + CurrentExceptionReason());
            continue;
        }
        RouteAlertMail(config.AV_Deliver_or_Divert, config.Virus_Operator, message);
        if (const auto identity = FileIdentity::OfPath(path))
            MadeAlertMails()[path] = AlertMailFile{*identity, message.m_strVirusName};
    }
    if (!foundInfection && !engineFailureReported)
        mail.log.WriteLog(FormatResourceMessage(TextId::NoVirusFound));
}

} // namespace kavrin::av
