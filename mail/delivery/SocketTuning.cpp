#include "mail/delivery/SocketTuning.h"

#include "net/ccSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace kavrin::delivery {

namespace {

void SetTcpOption(ccSocket& socket, int option, int value)
{
    // Only speed depends on these; a socket that refuses them still works.
    (void)socket.SetSockOpt(option, &value, sizeof value, IPPROTO_TCP);
}

} // namespace

void SendCommandsAtOnce(ccSocket& socket)
{
    SetTcpOption(socket, TCP_NODELAY, 1);
}

} // namespace kavrin::delivery
