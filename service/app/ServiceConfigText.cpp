#include "service/app/ServiceConfigText.h"

#include "core/config/ConfigTransfer.h"

namespace kavrin {

void ServiceConfigText::SaveConfig() { SaveConfigPieces(ConfigLines, m_config, m_pending, m_pendingText); }

void ServiceConfigText::LoadConfig() { (void)LoadConfigPieces(ConfigLines, m_config, m_idle, m_pending, m_pendingText); }

bool ServiceConfigText::ApplyPending() { return ApplyPendingConfig(m_config, m_idle, m_pending, m_pendingText); }

} // namespace kavrin
