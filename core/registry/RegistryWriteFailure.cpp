// Texts for lost registry writes, built from the string table.
#include "core/registry/RegistryWriteFailure.h"

#include "core/FormatResourceMessage.h"
#include "platform/registry/Registry.h"

namespace kavrin {

std::string RegistryFailureReason()
{
    // The reason belongs to the latest refused write, not to a particular value, so ask for it
    // before another write can fail.
    std::string reason = RegistryLastFailure();
    if (reason.empty())
        reason = FormatResourceMessage(TextId::RegistryFailureUnknown);
    return reason;
}

std::string RegistryValueNotWrittenText(std::string_view key, std::string_view subkey, std::string_view name)
{
    std::string path = "SOFTWARE\\";
    path.append(key).append("\\").append(subkey).append("\\").append(name);
    // The arguments fill the message in this order: value path, registry file, reason. The string
    // table entry must keep to it.
    return FormatResourceMessage(TextId::RegistryValueNotWritten, path, RegistryPath(), RegistryFailureReason());
}

} // namespace kavrin
