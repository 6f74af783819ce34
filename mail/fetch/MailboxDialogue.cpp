#include "mail/fetch/MailboxDialogue.h"

#include "core/FormatResourceMessage.h"
#include "core/config/ConfigRecords.h"
#include "net/ccAbstractSocket.h"

namespace kavrin {

void MailboxListing::AppendWithId(int number, int size, std::string_view uniqueId)
{
    cPOP_Message& entry = entries.Append(number, size);
    entry.m_bHasKey = true;
    applyLeaveOnServer(entry, uniqueId);
    if (entry.m_bAlreadyDownloaded && !entry.m_bDeleteFromServer)
        entries.DropLast(); // nothing to do with it but count it
    else
        entries.KeepId(entry, uniqueId); // to record it, or its deletion
}

void MailboxListing::DropUnsized(const char* listedIn)
{
    const ListedMessages::Unsized dropped = entries.DropUnsized();
    alreadyDownloaded -= static_cast<int>(dropped.alreadyDownloaded);
    PassOver(dropped.listed, listedIn);
}

void MailboxListing::PassOver(std::size_t count, const char* listedIn)
{
    if (count == 0)
        return;
    if (unsized == 0)
        unsizedIn = listedIn;
    unsized += count;
}

void SendCommand(ccAbstractSocket& socket, const std::string& command)
{
    socket.DiscardPending();
    // A send that fails shows as the closed connection at the next read.
    (void)socket.TransmitLine(command);
}

void SendGoodbye(ccAbstractSocket& socket, const std::string& command) noexcept
{
    try {
        (void)socket.TransmitLine(command);
    } catch (...) {
        // The session has failed already; the connection is closed next.
    }
}

std::string LoginTriedAsText(const POP3_IMAP_Properties& account)
{
    return FormatResourceMessage(TextId::LoginTriedAs, account.Username, account.Server, account.Port);
}

} // namespace kavrin
