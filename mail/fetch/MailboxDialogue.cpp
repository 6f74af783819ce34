#include "mail/fetch/MailboxDialogue.h"

#include "net/ccAbstractSocket.h"

namespace kavrin {

void SendCommand(ccAbstractSocket& socket, const std::string& command)
{
    socket.DiscardPending();
    // A send that fails shows as the closed connection at the next read.
    (void)socket.TransmitLine(command);
}

std::string ReceiveMailLine(ccAbstractSocket& socket)
{
    std::string line;
    ReceiveMailLineInto(socket, line);
    return line;
}

void ReceiveMailLineInto(ccAbstractSocket& socket, std::string& line)
{
    socket.ReceiveLineInto(line);
    while (!line.empty() && line.back() == '\r') {
        const std::string rest = socket.ReceiveLine();
        if (rest.empty())
            break; // closed; the next read reports it
        line += rest;
    }
}

void SendGoodbye(ccAbstractSocket& socket, const std::string& command) noexcept
{
    try {
        (void)socket.TransmitLine(command);
    } catch (...) {
        // The session has failed already; the connection is closed next.
    }
}

} // namespace kavrin
