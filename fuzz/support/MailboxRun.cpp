#include "fuzz/support/MailboxRun.h"

#include "core/ccException.h"
#include "core/config/ConfigRecords.h"
#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/ScriptedLines.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/message/cMessage.h"

#include <memory>

namespace kavrin::fuzz {

namespace {

// Messages fetched per input at most: enough for every path of the loop.
constexpr int kMaxMessages = 8;

// Removes the file of a message that is not kept, however its receipt ends.
struct MessageFile {
    cMessage message;
    ~MessageFile() { message.RemoveFile(); }
};

void RunSession(MailboxDialogue& dialogue, ScriptedLines& server)
{
    try {
        dialogue.Login(server.ReceiveResponse());
        MailboxListing listing;
        // An id ending in "9" counts as downloaded before, one ending in
        // "8" as due for deletion: the server's ids take every branch of
        // the listing, and a transcript with neither runs as recorded.
        // (A POP3 id comes with its line end.)
        listing.applyLeaveOnServer = [](cPOP_Message& entry, std::string_view id) {
            const std::size_t last = id.find_last_not_of(" \r\n");
            const char end = last == std::string_view::npos ? '\0' : id[last];
            entry.m_bAlreadyDownloaded = end == '9';
            entry.m_bDeleteFromServer = end == '8';
        };
        dialogue.List(listing);
        int fetched = 0;
        for (cPOP_Message& entry : listing.entries) {
            if (entry.m_bAlreadyDownloaded)
                continue;
            if (++fetched > kMaxMessages)
                break;
            MessageFile file;
            file.message.BeginReceiving();
            dialogue.RequestMessage(entry);
            MessageReceiver receiver(file.message);
            try {
                dialogue.ReceiveMessage(entry, receiver);
                file.message.CompleteReceiving();
                entry.m_bDownloadedNow = true;
            } catch (const SessionFailure&) {
                throw;
            } catch (const ccException&) {
                // This message failed alone.
            }
        }
        for (const cPOP_Message& entry : listing.entries)
            if (entry.m_bDownloadedNow || entry.m_bDeleteFromServer)
                dialogue.DeleteMessage(entry);
        dialogue.Logout();
    } catch (const ccException&) {
        dialogue.LogoutAfterFailure();
    }
}

} // namespace

void RunMailboxSession(MakeDialogue make, const std::uint8_t* data, std::size_t size)
{
    FuzzFolder::Enter();
    POP3_IMAP_Properties account;
    account.Server = "mail.example";
    account.Username = "joe";
    // A password that IMAP must send as a quoted string.
    account.Password = "se cret\"";
    ScriptedLines server(Text(data, size), true, LineEnds::CrLfOnly);
    const auto dialogue = make(server, account);
    RunSession(*dialogue, server);
    FuzzFolder::Clear();
}

} // namespace kavrin::fuzz
