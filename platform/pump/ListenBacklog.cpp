// The system's maximum listen backlog, read once.
#include "platform/pump/ListenBacklog.h"

#include <sys/socket.h>

#include <fstream>

namespace kavrin {

int SystemListenBacklog()
{
    static const int backlog = [] {
        int value = 0;
        std::ifstream limit("/proc/sys/net/core/somaxconn");
        if (limit >> value && value > 0)
            return value;
        return SOMAXCONN;
    }();
    return backlog;
}

} // namespace kavrin
