#include "mail/fetch/MailboxDialogue.h"

#include "net/ccAbstractSocket.h"

namespace kavrin {

void SendCommand(ccAbstractSocket& socket, const std::string& command)
{
    socket.DiscardPending();
    // A send that fails shows as the closed connection at the next read.
    (void)socket.TransmitLine(command);
}

} // namespace kavrin
