// The POP3 dialogue of a mailbox session: USER/PASS, UIDL and LIST, RETR up
// to the terminating "." line, DELE and QUIT.
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/address/RemoveControlChars.h"
#include "core/ccException.h"
#include "core/config/ConfigRecords.h"
#include "mail/fetch/DotLineSearch.h"
#include "mail/fetch/MailboxDialogue.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/fetch/Pop3LoginRefusal.h"
#include "mail/fetch/SessionBounds.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/fetch/UidKey.h"
#include "mail/message/MailLines.h"
#include "net/ReceivedLines.h"
#include "net/ccAbstractSocket.h"

#include <algorithm>
#include <limits>


namespace kavrin {
namespace {

bool IsPop3Ok(std::string_view reply)
{
    if (reply.size() < 3)
        return false;
    return reply[0] == '+' && (reply[1] == 'O' || reply[1] == 'o') && (reply[2] == 'K' || reply[2] == 'k');
}

// The line that ends a multi-line reply: its first three characters are
// "." CR LF.
bool IsTerminator(std::string_view line)
{
    return line.size() >= 3 && line.substr(0, 3) == ".\r\n";
}

[[noreturn]] void Fail(int textId, const std::string& reply)
{
    throw ccException(FormatResourceMessage(textId, RemoveControlChars(reply)));
}

class Pop3Dialogue final : public MailboxDialogue {
public:
    Pop3Dialogue(ccAbstractSocket& socket, const POP3_IMAP_Properties& account)
        : m_socket(socket), m_account(account)
    {
    }

    void Login(const std::string& greeting) override
    {
        // The connection is made: a greeting other than "+OK" is the
        // server's refusal (or garbage), not a failed connection.
        if (!IsPop3Ok(greeting))
            throw ccException(FormatResourceMessage(TextId::MailboxGreetingInvalid, m_account.Server, RemoveControlChars(greeting)));
        SendCommand(m_socket, "USER " + m_account.Username + "\r\n");
        if (const std::string reply = m_socket.ReceiveResponse(); !IsPop3Ok(reply))
            FailLogin(Pop3LoginRefusalText(reply, TextId::Pop3UserRejected), reply);
        SendCommand(m_socket, "PASS " + m_account.Password + "\r\n");
        if (const std::string reply = m_socket.ReceiveResponse(); !IsPop3Ok(reply))
            FailLogin(Pop3LoginRefusalText(reply, TextId::Pop3PasswordRejected), reply);
    }

    void List(MailboxListing& listing) override
    {
        // A message number is positive: a line with none names no message.
        SendCommand(m_socket, "UIDL\r\n");
        if (IsPop3Ok(m_socket.ReceiveResponse())) {
            listing.uidFlag = true;
            ReplyBudget budget("UIDL", kMaxListedMessages, kMaxListingBytes);
            for (std::string line = m_socket.ReceiveResponse(); !IsTerminator(line); line = m_socket.ReceiveResponse()) {
                budget.Take(line);
                const int number = LeadingNumber(line);
                if (number < 1) {
                    listing.PassOver(1, "UIDL");
                    continue;
                }
                // A number listed twice names one message: the first line counts.
                if (listing.entries.IsListed(number))
                    continue;
                if (const auto blank = line.find(' '); blank != std::string::npos)
                    listing.AppendWithId(number, 0, std::string_view(line).substr(blank));
                else
                    (void)listing.entries.Append(number, 0);
                CheckKeptListing(listing, "UIDL");
            }
        }

        SendCommand(m_socket, "LIST\r\n");
        if (IsPop3Ok(m_socket.ReceiveResponse())) {
            ReplyBudget budget("LIST", kMaxListedMessages, kMaxListingBytes);
            for (std::string line = m_socket.ReceiveResponse(); !IsTerminator(line); line = m_socket.ReceiveResponse()) {
                budget.Take(line);
                const int number = LeadingNumber(line);
                if (number < 1) {
                    listing.PassOver(1, "LIST");
                    continue;
                }
                const auto blank = line.find(' ');
                const int size = blank == std::string::npos ? 0 : LeadingNumber(std::string_view(line).substr(blank + 1));
                if (listing.entries.TakeSize(number, size))
                    continue;
                // A message without a unique id: nothing of this session can
                // be recorded, and it is deleted once it has been fetched.
                listing.uidFlag = false;
                cPOP_Message& entry = listing.entries.Append(number, size);
                entry.m_bDeleteFromServer = true;
                (void)listing.entries.TakeSize(number, size);
                CheckKeptListing(listing, "LIST");
            }
            // What the unique-id listing named beyond the messages of this
            // list is no message of the server's: never asked for.
            listing.DropUnsized("UIDL");
        }
    }

    void RequestMessage(const cPOP_Message& entry) override
    {
        SendCommand(m_socket, FormatComposed("RETR %d\r\n", entry.m_nNumber));
        if (const std::string reply = m_socket.ReceiveResponse(); !IsPop3Ok(reply))
            Fail(TextId::Pop3RetrFailed, reply);
    }

    void ReceiveMessage(const cPOP_Message& entry, MessageReceiver& receiver) override
    {
        // Only the "." line completes a message: a stall or a close before it
        // leaves the message incomplete, and the read's exception says why.
        // A message that passes its bound fails alone: the rest of it is read
        // and dropped up to the "." line, so that the next one can follow
        // (unless the rest goes on beyond the bound once more).
        // The text comes in runs of lines as the socket received them; a
        // run ends before each line that begins with ".", which is the end
        // or has its transparency dot taken off.
        // CRs and LFs that form no CR LF are the mail's own bytes, which its
        // bound counts like any other; only a CR LF ends a line of the
        // dialogue.
        const MessageTextReading reading(m_socket);
        const std::int64_t bound = MessageByteBound(entry.m_nSize);
        std::string tooLarge; // the failure text, once the message passed its bound
        bool lineStart = true;
        for (;;) {
            const std::string_view text = m_socket.PeekText();
            if (text.empty())
                continue; // the server closed; the next read reports it
            std::size_t used = 0;
            while (used < text.size()) {
                const std::string_view rest = text.substr(used);
                // A run that would pass the bound is cut to its first line
                // below, so no search needs to look further than one byte
                // past it: past the bound, where runs are a line each, a
                // search over all the rest for each of them would cost the
                // square of the text.
                const std::int64_t room = std::max<std::int64_t>(bound - receiver.Octets(), 0);
                const std::string_view window =
                    rest.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                       room + 1, static_cast<std::int64_t>(rest.size()))));
                const bool stuffed = lineStart && rest.front() == '.';
                if (stuffed && IsTerminator(rest)) {
                    m_socket.TakeText(used + 3);
                    if (!tooLarge.empty())
                        throw ccException(tooLarge);
                    receiver.Complete();
                    return;
                }
                // The stored lines at the run's start (whole lines, each
                // ended by CR LF, none beginning with ".") are found by the
                // walk the message would take over them, and handed on with
                // them: behind them, a line that begins with "." is the next
                // dot line, and past anything else the search goes on.
                mail_lines::StoredRun stored;
                const std::size_t from = stuffed ? 1 : 0;
                if (lineStart)
                    stored = mail_lines::StoredRunAt(window, from, std::numeric_limits<std::size_t>::max());
                const std::size_t afterStored = from + stored.bytes;
                std::size_t runEnd = 0;
                if (stored.bytes == 0)
                    runEnd = m_findDotLine(window.data(), window.size());
                else if (afterStored < window.size() && window[afterStored] == '.')
                    runEnd = afterStored;
                else
                    runEnd = afterStored + m_findDotLine(window.data() + afterStored, window.size() - afterStored);
                // Where the bound may be passed, a line at a time, so that
                // the message ends (or the session fails) at the same line.
                if (receiver.Octets() + static_cast<std::int64_t>(runEnd) > bound) {
                    const std::size_t crlf = FindCrLf(rest, 0);
                    runEnd = crlf == std::string_view::npos ? rest.size() : crlf + 2;
                    stored = {};
                }
                const std::string_view run = rest.substr(0, runEnd);
                used += runEnd;
                receiver.Received(run, static_cast<int64_t>(run.size()) - (stuffed ? 1 : 0));
                // A line goes on after a piece of it (the socket cuts at CR LF
                // only; a piece may end in a bare LF).
                lineStart = run.size() >= 2 && run.substr(run.size() - 2) == "\r\n";
                if (tooLarge.empty() && receiver.Octets() > bound)
                    tooLarge = MessageTooLargeText(entry.m_nSize);
                if (tooLarge.empty()) {
                    // The "." line right behind the run ends the mail.
                    receiver.Store(run.substr(from), IsTerminator(rest.substr(runEnd)), stored);
                } else if (receiver.Octets() > 2 * bound) {
                    m_socket.TakeText(used);
                    throw SessionFailure(tooLarge);
                }
            }
            m_socket.TakeText(used);
        }
    }

    std::string DeleteMessage(const cPOP_Message& entry) override
    {
        // A refusal concerns that message (locked, or gone already): the
        // session passes it over and goes on.
        SendCommand(m_socket, FormatComposed("DELE %d\r\n", entry.m_nNumber));
        if (const std::string reply = m_socket.ReceiveResponse(); !IsPop3Ok(reply))
            return FormatResourceMessage(TextId::Pop3DeleFailed, RemoveControlChars(reply));
        return {};
    }

    bool Logout() override
    {
        SendCommand(m_socket, "QUIT\r\n");
        try {
            return IsPop3Ok(m_socket.ReceiveLine());
        } catch (...) {
            // The goodbye of a server that closes at once is of no interest,
            // but its deletions may not have been done.
            return false;
        }
    }

    void LogoutAfterFailure() noexcept override { SendGoodbye(m_socket, "QUIT\r\n"); }

private:
    // A refused login names the user it was tried as, and where.
    [[noreturn]] void FailLogin(int textId, const std::string& reply) const
    {
        throw ccException(FormatResourceMessage(textId, RemoveControlChars(reply)) + " "
                          + LoginTriedAsText(m_account));
    }

    ccAbstractSocket& m_socket;
    const POP3_IMAP_Properties& m_account;
    const DotLineSearch m_findDotLine = BestDotLineSearch();
};

} // namespace

std::unique_ptr<MailboxDialogue> MakePop3Dialogue(ccAbstractSocket& socket, const POP3_IMAP_Properties& account)
{
    return std::make_unique<Pop3Dialogue>(socket, account);
}

} // namespace kavrin
