#include "service/app/ServiceConfigText.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/config/ConfigTransfer.h"
#include "core/registry/RegistryWriteFailure.h"
#include "platform/registry/Registry.h"

#include <cstdio>

namespace kavrin {

void ServiceConfigText::SaveConfig() { SaveConfigPieces(ConfigLines, m_config, m_pending, m_pendingText); }

bool ServiceConfigText::LoadConfig()
{
    return Reported(LoadConfigPieces(ConfigLines, m_config, m_idle, m_pending, m_pendingText)) !=
           ConfigTextOutcome::NotSaved;
}

bool ServiceConfigText::ApplyPending()
{
    const std::optional<ConfigTextOutcome> outcome = ApplyPendingConfig(m_config, m_idle, m_pending, m_pendingText);
    return outcome && Reported(*outcome) == ConfigTextOutcome::Applied;
}

ConfigTextOutcome ServiceConfigText::Reported(ConfigTextOutcome outcome)
{
    if (outcome == ConfigTextOutcome::Applied && m_applied)
        m_applied();
    if (outcome != ConfigTextOutcome::NotSaved)
        return outcome;
    const std::string line = FormatResourceMessage(TextId::ConfigUploadNotSaved, RegistryPath(), RegistryFailureReason());
    if (m_log)
        m_log->WriteLogLine(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    return outcome;
}

} // namespace kavrin
