// Spawn attributes that give a child the default signal state.
#include "platform/process/SpawnAttributes.h"

#include <csignal>
#include <initializer_list>

namespace kavrin {

void ClearInheritedSignals(posix_spawnattr_t& attributes)
{
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // exec resets caught signals to their defaults but leaves ignored ones ignored, so these need
    // naming.
    for (const int signo : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaddset(&defaults, signo);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags posix_spawn would disregard both sets stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace kavrin
