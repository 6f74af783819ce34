// The two process-wide recursive locks of the message code. The numbering
// lock covers reading, advancing and writing the daily counter; it is the
// registry's own lock, because the counter is registry state and numbers are
// taken inside registry transactions (a queue load) as well as outside them:
// a lock of its own would be taken before and after the registry's. The file
// lock covers each whole operation on a message file (a rewrite takes it
// again through the parser on the same thread, hence recursive).
#pragma once

#include <mutex>

namespace kavrin {

std::recursive_mutex& MessageNumberLock();
std::recursive_mutex& MessageFileLock();

} // namespace kavrin
