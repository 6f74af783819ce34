// The update check of a cycle.
#include "mail/av/UpdateCheck.h"

#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "core/registry/RegistryValueFunctions.h"
#include "core/registry/RegistryWriteFailure.h"
#include "mail/MailContext.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/PluginTrial.h"
#include "mail/av/SignatureAge.h"
#include "mail/av/SignatureUpdate.h"
#include "mail/state/MailState.h"

namespace kavrin::av {
namespace {

constexpr std::time_t kHourly = 3600;
constexpr std::time_t kDaily = 86400;

} // namespace

void RecordEngineVersion(const MailContext& mail, const AntivirusRecord& record)
{
    (void)StartAntivirusEngine(mail.log.Sink(), mail.config.ProgramFolder, *record.version);
    StoreEngineVersion(*record.version);
    (void)UnloadAntivirusEngine();
}

void CheckAntivirusUpdate(const MailContext& mail, CycleKind kind, const AntivirusRecord& record, std::time_t now)
{
    const Kavrin_Configuration& config = mail.config;
    if (config.Enable_Antivirus == kBuiltInEngine) {
        // A trial that could not run is tried again in every cycle, not
        // only when an update is due.
        ForgetTrialsThatCouldNotRun();
        const std::time_t interval = config.AV_Update == kAvUpdateDaily ? kDaily : kHourly;
        const bool due = mail.state.m_bForceAvUpdate || now > *record.lastUpdate + interval;
        if (due || kind == CycleKind::DeliverOnly) {
            RecordEngineVersion(mail, record);
            if (UpdateAntivirusSignatures(config, mail.log.Sink(), *record.version)) {
                StoreEngineVersion(*record.version);
                // Unstored, the next start updates again at once: worth a line.
                if (!SetRegistryDWORD("Kavrin", "Antivirus", "Last_Update", static_cast<std::uint32_t>(now)))
                    mail.log.WriteLog(RegistryValueNotWrittenText("Kavrin", "Antivirus", "Last_Update"));
            }
            // Tried now, whatever came of it: a host that fails costs one
            // attempt per interval, not one per cycle.
            *record.lastUpdate = now;
            (void)UnloadAntivirusEngine();
        }
        // Whatever the runs found (nothing newer, a host out of reach), an
        // engine scanning with old signatures is said.
        WarnWhenSignaturesOutdated(AbsoluteFolder(config.ProgramFolder), now, mail.log.Sink());
    }
    if (record.version->empty())
        RecordEngineVersion(mail, record);
}

} // namespace kavrin::av
