/*
 * Lends out the registry's mutex for numbering and a function-local static for files.
 */
#include "mail/message/MessageLocks.h"

#include "platform/registry/Registry.h"

namespace kavrin {

std::recursive_mutex& MessageNumberLock()
{
    return RegistryMutex();
}

std::recursive_mutex& MessageFileLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace kavrin
