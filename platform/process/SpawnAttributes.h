// The signal state a program we start must not inherit from us: our
// blocked control signals and our ignored SIGPIPE would keep it from being
// stopped or from seeing a closed pipe.
#pragma once

#include <spawn.h>

namespace kavrin {

// Sets attributes to start the child with no signal blocked and the
// signals we change (SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2,
// SIGCHLD) at their defaults.
void ClearInheritedSignals(posix_spawnattr_t& attributes);

} // namespace kavrin
