// ConfigUploadRefusal: the one line that says why an administrator's
// configuration upload did not come into force: empty, of a newer version,
// cut short, with a piece missing, not readable, or not kept by the
// registry. The service logs it and answers the upload with it, so the
// administrator reads the same cause as the log.
#pragma once

#include "core/config/ConfigText.h"

#include <string>
#include <vector>

namespace kavrin {

// Empty for an upload that was applied or parked; `pieces` are the upload's.
[[nodiscard]] std::string ConfigUploadRefusal(ConfigTextOutcome outcome, ConfigTextFault fault,
                                              const std::vector<std::string>& pieces);

} // namespace kavrin
