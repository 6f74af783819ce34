/*
 * Passes counter texts to and from the registry without parsing them.
 */
#include "mail/message/MessageCounterStore.h"

#include "core/registry/RegistryValueFunctions.h"

namespace kavrin {

std::string ReadMessageCounterValue(const char* name)
{
    return GetRegistryString("Kavrin", "Globals", name, "0");
}

bool WriteMessageCounterValue(const char* name, const std::string& value)
{
    // Key must match the one read above, or updates go unseen.
    return SetRegistryString("Kavrin", "Globals", name, value);
}

} // namespace kavrin
