// The IMAP4 dialogue of a mailbox session on the folder INBOX: LOGIN,
// SELECT, SEARCH UNDELETED, FETCH of UID and size, the body as a literal
// with BODY.PEEK[] (the message stays unread), STORE of \Seen \Deleted,
// EXPUNGE and LOGOUT.
//
// Servers may send untagged lines (EXISTS, RECENT, FETCH FLAGS, ALERT ...)
// at any time; message numbers are taken from "* SEARCH" lines only, and a
// message ends when every octet of its literal has arrived, never earlier
// at a line that happens to look like the end of the reply.
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/address/RemoveControlChars.h"
#include "core/ccException.h"
#include "core/config/ConfigRecords.h"
#include "mail/fetch/ImapSyntax.h"
#include "mail/fetch/MailboxDialogue.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/fetch/SessionBounds.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/fetch/UidKey.h"
#include "net/ccAbstractSocket.h"

#include <algorithm>

namespace kavrin {
namespace {

[[noreturn]] void FailCommand(const char* command, const std::string& line)
{
    throw ccException(FormatResourceMessage(TextId::ImapCommandFailed, command, RemoveControlChars(line)));
}

class ImapDialogue final : public MailboxDialogue {
public:
    ImapDialogue(ccAbstractSocket& socket, const POP3_IMAP_Properties& account)
        : socket_(socket), account_(account)
    {
    }

    void Login(const std::string& greeting) override
    {
        if (!IsTaggedOk(greeting))
            throw ccException(FormatResourceMessage(TextId::MailboxGreetingInvalid, account_.Server, RemoveControlChars(greeting)));
        // User and password travel as quoted strings when they are no plain
        // atoms, so a blank or a quote in a password keeps it one argument.
        const int login = NextTag();
        SendCommand(socket_, FormatComposed("%dcc LOGIN ", login) + ImapAstring(account_.Username) + " "
                                 + ImapAstring(account_.Password) + "\r\n");
        // Only a "NO" refuses the credentials; any other reply is a fault of
        // the dialogue, and a refused SELECT is one of the folder.
        if (const std::string reply = ReadTaggedReply(); !IsTaggedOk(reply)) {
            if (IsTaggedNo(reply))
                throw ccException(FormatResourceMessage(TextId::ImapPasswordRejected, RemoveControlChars(reply)));
            FailCommand("LOGIN", reply);
        }
        SendCommand(socket_, FormatComposed("%dcc SELECT INBOX\r\n", NextTag()));
        if (const std::string reply = ReadTaggedReply(); !IsTaggedOk(reply))
            FailCommand("SELECT", reply);
    }

    void List(MailboxListing& listing) override
    {
        listing.uidFlag = true;
        SendCommand(socket_, FormatComposed("%dcc SEARCH UNDELETED\r\n", NextTag()));
        std::vector<int> numbers;
        std::string reply;
        ReplyBudget budget("SEARCH reply", kMaxUntaggedLines, kMaxListingBytes);
        for (;;) {
            reply = socket_.ReceiveResponse();
            if (!IsUntagged(reply))
                break;
            budget.Take(reply);
            const std::vector<int> found = SearchResults(reply);
            numbers.insert(numbers.end(), found.begin(), found.end());
            if (numbers.size() > kMaxListedMessages)
                throw SessionFailure(FormatText("The server's SEARCH reply named more than %d messages",
                                                kMaxListedMessages));
        }
        if (!IsTaggedOk(reply))
            FailCommand("SEARCH", reply);

        for (const int number : numbers) {
            cPOP_Message entry;
            entry.m_nNumber = number;
            SendCommand(socket_, FormatComposed("%dcc FETCH %d (UID RFC822.SIZE)\r\n", NextTag(), number));
            // The data may come in more than one FETCH line for the message;
            // untagged lines about anything else are passed over.
            std::string data;
            ReplyBudget fetchBudget("FETCH reply", kMaxUntaggedLines, kMaxReplyBytes);
            for (;;) {
                reply = socket_.ReceiveResponse();
                if (!IsUntagged(reply))
                    break;
                fetchBudget.Take(reply);
                if (IsFetchResponseFor(reply, number))
                    data += reply;
            }
            if (!IsTaggedOk(reply))
                FailCommand("FETCH UID", reply);
            const FetchUidAndSize parsed = ParseUidAndSize(data);
            if (!parsed.uid)
                FailCommand("FETCH UID", reply);
            if (!parsed.hasSize)
                FailCommand("FETCH SIZE", reply);
            entry.m_nSize = parsed.size;
            entry.m_strKey = MakeUidKey(account_.Server, account_.Username, *parsed.uid);
            listing.applyLeaveOnServer(entry);
            // Put in front: with the usual ascending search result the newest
            // messages are fetched first.
            listing.entries.push_front(std::move(entry));
        }
    }

    void RequestMessage(const cPOP_Message& entry) override
    {
        endMarker_ = FormatComposed("kavrin%dcc", NextTag());
        SendCommand(socket_, FormatComposed("%s FETCH %d (BODY.PEEK[])\r\n", endMarker_, entry.m_nNumber));
        ReplyBudget budget("FETCH reply", kMaxUntaggedLines, kMaxReplyBytes);
        for (;;) {
            const std::string reply = socket_.ReceiveResponse();
            if (!IsUntagged(reply))
                FailCommand("FETCH RFC822", reply);
            budget.Take(reply);
            // Only this message's FETCH response carries the body; a brace
            // in any other untagged line (an ALERT text, say) is no literal.
            if (IsFetchResponseFor(reply, entry.m_nNumber)) {
                if (const auto size = LiteralSize(reply)) {
                    // Never more than the announced size allows.
                    CheckMessageBytes(*size, entry.m_nSize);
                    literalSize_ = *size;
                    return;
                }
                // "{-5}", "{12a}": no size to frame the message by.
                if (reply.find('{') != std::string::npos)
                    FailCommand("FETCH RFC822", reply);
            }
            // An untagged line without the literal (EXISTS, FLAGS ...).
        }
    }

    void ReceiveMessage(const cPOP_Message&, MessageReceiver& receiver) override
    {
        long long remaining = literalSize_;
        // What follows the literal on the line where it ends.
        std::string tail;
        std::string line; // one buffer for all the lines of the literal
        while (remaining > 0) {
            ReadCounted(receiver, line);
            if (line.empty())
                continue; // the server closed; the next read reports it
            const auto take = static_cast<std::size_t>(std::min<long long>(remaining, static_cast<long long>(line.size())));
            receiver.Store(std::string_view(line).substr(0, take));
            remaining -= static_cast<long long>(take);
            if (remaining == 0)
                tail = line.substr(take);
        }
        receiver.CompleteEmpty();

        // The message is complete only when the response closes right after
        // its literal, and nothing but untagged lines comes before the
        // tagged one. Anything else means the literal did not frame the
        // message (a size that was too small): the session cannot tell
        // where it is any more.
        while (tail.empty())
            tail = ReadCounted(receiver);
        if (!ClosesFetchResponse(tail))
            FailFraming(tail);
        const std::string marker = endMarker_ + " ";
        ReplyBudget budget("FETCH reply", kMaxUntaggedLines, kMaxReplyBytes);
        for (;;) {
            const std::string line = ReadCounted(receiver);
            budget.Take(line);
            if (line.compare(0, marker.size(), marker) == 0) {
                if (!IsTaggedOkAnyCase(line))
                    FailCommand("FETCH RFC822", line);
                return;
            }
            if (!line.empty() && !IsUntagged(line))
                FailFraming(line);
        }
    }

    void DeleteMessage(const cPOP_Message& entry) override
    {
        SendCommand(socket_, FormatComposed("%dcc STORE %d +FLAGS (\\Seen \\Deleted)\r\n", NextTag(), entry.m_nNumber));
        if (const std::string reply = ReadTaggedReply(); !IsTaggedOk(reply))
            FailCommand("STORE +FLAGS", reply);
    }

    void Logout() override
    {
        SendCommand(socket_, FormatComposed("%dcc EXPUNGE\r\n", NextTag()));
        // One untagged EXPUNGE line for every message deleted.
        if (const std::string reply = ReadTaggedReply(kMaxListedMessages + kMaxUntaggedLines); !IsTaggedOk(reply))
            FailCommand("EXPUNGE", reply);
        SendCommand(socket_, FormatComposed("%dcc LOGOUT\r\n", NextTag()));
        try {
            (void)socket_.ReceiveLine();
        } catch (...) {
            // The goodbye of a server that closes at once is of no interest.
        }
    }

    void LogoutAfterFailure() noexcept override { SendGoodbye(socket_, FormatComposed("%dcc LOGOUT\r\n", NextTag())); }

private:
    int NextTag() { return tag_++; }

    // One line of a body FETCH, noted for the failure text.
    std::string ReadCounted(MessageReceiver& receiver)
    {
        std::string line;
        ReadCounted(receiver, line);
        return line;
    }
    void ReadCounted(MessageReceiver& receiver, std::string& line)
    {
        ReceiveMailLineInto(socket_, line);
        receiver.Received(line, static_cast<int64_t>(line.size()));
    }

    [[noreturn]] static void FailFraming(const std::string& line)
    {
        throw SessionFailure(FormatResourceMessage(TextId::ImapCommandFailed, "FETCH RFC822", RemoveControlChars(line)));
    }

    // The first line that is not untagged, after at most maxUntagged others.
    std::string ReadTaggedReply(std::size_t maxUntagged = kMaxUntaggedLines)
    {
        ReplyBudget budget("untagged replies", maxUntagged, kMaxListingBytes);
        for (;;) {
            std::string line = socket_.ReceiveResponse();
            if (!IsUntagged(line))
                return line;
            budget.Take(line);
        }
    }

    ccAbstractSocket& socket_;
    const POP3_IMAP_Properties& account_;
    int tag_ = 1; // the connection is made when the dialogue starts
    std::string endMarker_;
    long long literalSize_ = 0;
};

} // namespace

std::unique_ptr<MailboxDialogue> MakeImapDialogue(ccAbstractSocket& socket, const POP3_IMAP_Properties& account)
{
    return std::make_unique<ImapDialogue>(socket, account);
}

} // namespace kavrin
