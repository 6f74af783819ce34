#include "service/app/ServiceConfigText.h"

#include "core/config/ConfigTransfer.h"

namespace kavrin {

void ServiceConfigText::SaveConfig() { SaveConfigPieces(ConfigLines, config_, pending_, pendingText_); }

void ServiceConfigText::LoadConfig() { (void)LoadConfigPieces(ConfigLines, config_, idle_, pending_, pendingText_); }

bool ServiceConfigText::ApplyPending() { return ApplyPendingConfig(config_, idle_, pending_, pendingText_); }

} // namespace kavrin
