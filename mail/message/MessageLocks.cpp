#include "mail/message/MessageLocks.h"

namespace kavrin {

std::recursive_mutex& MessageNumberLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& MessageFileLock()
{
    static std::recursive_mutex lock;
    return lock;
}

} // namespace kavrin
