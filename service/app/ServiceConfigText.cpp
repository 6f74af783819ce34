/*
 * Moves configuration text between an administrator's session and the live configuration, with one
 * parked text shared by download, upload and the run loop's pass. LoadConfig and ApplyPending both
 * turn the outcome into the applied callback and a logged refusal. Only LoadConfig also keeps the
 * refusal for the session.
 */
#include "service/app/ServiceConfigText.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/ConfigTransfer.h"
#include "service/app/ConfigUploadRefusal.h"

#include <cstdio>

namespace kavrin {

void ServiceConfigText::SaveConfig() { SaveConfigPieces(ConfigLines, m_config, m_pending, m_pendingText); }

bool ServiceConfigText::LoadConfig()
{
    ConfigTextFault fault = ConfigTextFault::None;
    const ConfigTextOutcome outcome = LoadConfigPieces(ConfigLines, m_config, m_idle, m_pending, m_pendingText, &fault);
    TellApplied(outcome);
    // Assigned on every upload, so a success clears the reason left by an earlier failure.
    LoadRefusal = ConfigUploadRefusal(outcome, fault, ConfigLines);
    Report(LoadRefusal);
    // A parked upload also returns true here, though its settings are not in force yet.
    return LoadRefusal.empty();
}

bool ServiceConfigText::ApplyPending()
{
    const std::optional<ConfigTextOutcome> outcome = ApplyPendingConfig(m_config, m_idle, m_pending, m_pendingText);
    if (!outcome)
        return false;
    TellApplied(*outcome);
    // A parked text was read whole when it came: only the registry can
    // still refuse it.
    Report(ConfigUploadRefusal(*outcome, ConfigTextFault::None, {}));
    return *outcome == ConfigTextOutcome::Applied;
}

void ServiceConfigText::TellApplied(ConfigTextOutcome outcome) const
{
    // Skipped for a parked text; ApplyPending calls it once that text is applied.
    if (outcome == ConfigTextOutcome::Applied && m_applied)
        m_applied();
}

void ServiceConfigText::Report(const std::string& refusal)
{
    if (refusal.empty())
        return;
    if (m_log)
        m_log->WriteLogLine(refusal);
    else
        std::fprintf(stderr, "%s\n", refusal.c_str());
}

} // namespace kavrin
