// MailboxDialogue: the protocol half of a mailbox session. The session
// frame (MailProcessor::FetchMailbox) connects, drives the steps in order
// and does the bookkeeping (UID list, queue, rules, logging, failure
// handling); a dialogue speaks POP3 or IMAP for each step over the
// session's line socket.
//
// Failures are thrown as ccException holding the finished text. A failure
// of ReceiveMessage is a failure of that message only; every other failure
// ends the session.
#pragma once

#include "mail/fetch/ListedMessages.h"
#include "mail/state/cPOP_Message.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

class ccAbstractSocket;
class POP3_IMAP_Properties;

namespace kavrin {

class MessageReceiver;

// The session's message list and what the listing learned.
struct MailboxListing {
    // Taken in list order by the download loop and the deletion step.
    ListedMessages entries;
    // Set when every listed message has a key that can be recorded.
    bool uidFlag = false;
    // Listed messages whose key was found in the downloaded-UID list.
    int alreadyDownloaded = 0;
    // Messages the listing named but the list of sizes did not (or by no
    // message number at all): passed over, and said in one log line.
    std::size_t unsized = 0;
    const char* unsizedIn = ""; // the command whose listing named them
    // Applies the leave-on-server rule to a new entry with the unique id the
    // server named for it; set by the session frame.
    std::function<void(cPOP_Message&, std::string_view uniqueId)> applyLeaveOnServer;

    // Appends a message that the server named with a unique id: the
    // leave-on-server rule decides about it; its id is kept unless it was
    // downloaded before, and the entry only when there is something to do
    // with it.
    void AppendWithId(int number, int size, std::string_view uniqueId);
    // Counts entries of a listing that name no message of the list of sizes.
    void PassOver(std::size_t count, const char* listedIn);
    // Drops the messages the list of sizes did not name (passed over).
    void DropUnsized(const char* listedIn);
};

class MailboxDialogue {
public:
    virtual ~MailboxDialogue() = default;

    // Checks the greeting and logs in (and selects the folder).
    virtual void Login(const std::string& greeting) = 0;
    // Lists the messages on the server into the listing.
    virtual void List(MailboxListing& listing) = 0;
    // Asks for one message; a refusal ends the session.
    virtual void RequestMessage(const cPOP_Message& entry) = 0;
    // Receives the requested message into the receiver up to its end.
    // Returns only when the message is complete.
    virtual void ReceiveMessage(const cPOP_Message& entry, MessageReceiver& receiver) = 0;
    // Deletes (or marks for deletion) one message on the server. A refusal
    // the session can pass over comes back as the text to log; empty when
    // the server took the command.
    [[nodiscard]] virtual std::string DeleteMessage(const cPOP_Message& entry) = 0;
    // Ends a successful session (the connection is closed by the frame).
    // True when the server confirmed that its deletions are done (a POP3
    // server deletes only at an answered QUIT).
    virtual bool Logout() = 0;
    // Says goodbye after a failure; never throws.
    virtual void LogoutAfterFailure() noexcept = 0;
};

[[nodiscard]] std::unique_ptr<MailboxDialogue> MakePop3Dialogue(ccAbstractSocket& socket,
                                                                const POP3_IMAP_Properties& account);
[[nodiscard]] std::unique_ptr<MailboxDialogue> MakeImapDialogue(ccAbstractSocket& socket,
                                                                const POP3_IMAP_Properties& account);

// Sends one command the way every command of the sessions goes out: after
// dropping whatever reply lines are still unread.
void SendCommand(ccAbstractSocket& socket, const std::string& command);
// The goodbye of a failed session: sent without first reading what the
// server still sends (a server that floods would hold the session there
// for ever); never throws.
void SendGoodbye(ccAbstractSocket& socket, const std::string& command) noexcept;

// Beside a refused login: the user it was tried as, the server and the
// port ("(Benutzer NAME an HOST, Port N)").
[[nodiscard]] std::string LoginTriedAsText(const POP3_IMAP_Properties& account);

} // namespace kavrin
