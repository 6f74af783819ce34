// Why an upload was refused, worded for the log and the administrator.
#include "service/app/ConfigUploadRefusal.h"

#include "core/FormatResourceMessage.h"
#include "core/config/ConfigTable.h"
#include "core/config/ConfigTransfer.h"
#include "core/registry/RegistryWriteFailure.h"
#include "platform/registry/Registry.h"

#include <algorithm>

namespace kavrin {

// An empty result means no refusal, and LoadConfig reports success on exactly that, so each
// refused outcome must produce text.
std::string ConfigUploadRefusal(ConfigTextOutcome outcome, ConfigTextFault fault,
                                const std::vector<std::string>& pieces)
{
    // Tested before the fault, which is ignored here: ApplyPending passes None and no pieces when
    // the registry refuses a parked text.
    if (outcome == ConfigTextOutcome::NotSaved)
        return FormatResourceMessage(TextId::ConfigUploadNotSaved, RegistryPath(), RegistryFailureReason());
    if (outcome != ConfigTextOutcome::NotRead)
        return {};
    switch (fault) {
    case ConfigTextFault::Empty: return FormatResourceMessage(TextId::ConfigUploadEmpty);
    case ConfigTextFault::Newer: {
        // The pieces are joined again to read the version the upload states; if joining gives
        // nothing, an empty text is used.
        const std::string text = JoinConfigLines(pieces).value_or(std::string());
        return FormatResourceMessage(TextId::ConfigUploadNewer, ConfigTextVersionOf(text),
                                     config::kConfigTextVersion);
    }
    case ConfigTextFault::Cut: {
        const std::string text = JoinConfigLines(pieces).value_or(std::string());
        return FormatResourceMessage(TextId::ConfigUploadCut, static_cast<int>(text.size()));
    }
    case ConfigTextFault::PieceMissing: {
        const auto gap = std::find_if(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); });
        // The index counts from zero, so it equals the number of pieces before the first gap: for
        // "a", "b", "", "d" the message gets 2 and 4.
        return FormatResourceMessage(TextId::ConfigUploadPieceMissing, static_cast<int>(gap - pieces.begin()),
                                     static_cast<int>(pieces.size()));
    }
    // NotRead without a specific fault still falls through to the general text, so it can't pass
    // for success.
    case ConfigTextFault::None:
    case ConfigTextFault::Unreadable: break;
    }
    return FormatResourceMessage(TextId::ConfigUploadUnreadable);
}

} // namespace kavrin
