// The IMAP4 dialogue of a mailbox session on the folder INBOX: LOGIN,
// SELECT, SEARCH UNDELETED, FETCH of UID and size (for many messages in one
// command), the body as a literal
// with BODY.PEEK[] (the message stays unread), STORE of \Seen \Deleted,
// EXPUNGE and LOGOUT.
//
// Servers may send untagged lines (EXISTS, RECENT, FETCH FLAGS, ALERT ...)
// at any time; message numbers are taken from "* SEARCH" lines only, and a
// message ends when every octet of its literal has arrived, never earlier
// at a line that happens to look like the end of the reply.
#include "core/FormatResourceMessage.h"
#include "core/address/RemoveControlChars.h"
#include "core/ccException.h"
#include "core/config/ConfigRecords.h"
#include "mail/fetch/ImapSyntax.h"
#include "mail/fetch/MailboxDialogue.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/fetch/SessionBounds.h"
#include "mail/fetch/SessionFailure.h"
#include "mail/fetch/SplitFetchAnswers.h"
#include "mail/fetch/UidKey.h"
#include "net/ReceivedLines.h"
#include "net/ccAbstractSocket.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace kavrin {
namespace {

[[noreturn]] void FailCommand(const char* command, const std::string& line)
{
    throw ccException(FormatResourceMessage(TextId::ImapCommandFailed, command, RemoveControlChars(line)));
}

// A number the search names twice names one message: the first counts.
void KeepFirstOfEach(std::vector<int>& numbers)
{
    if (std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<int>()) == numbers.end())
        return; // rising, as servers answer
    std::vector<std::pair<int, uint32_t>> sorted(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        sorted[i] = {numbers[i], static_cast<uint32_t>(i)};
    std::sort(sorted.begin(), sorted.end());
    std::vector<bool> repeated(numbers.size());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first == sorted[i - 1].first)
            repeated[sorted[i].second] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (!repeated[i])
            numbers[kept++] = numbers[i];
    numbers.resize(kept);
}

class ImapDialogue final : public MailboxDialogue {
public:
    ImapDialogue(ccAbstractSocket& socket, const POP3_IMAP_Properties& account)
        : m_socket(socket), m_account(account)
    {
    }

    void Login(const std::string& greeting) override
    {
        if (!IsTaggedOk(greeting))
            throw ccException(FormatResourceMessage(TextId::MailboxGreetingInvalid, m_account.Server, RemoveControlChars(greeting)));
        // User and password travel as quoted strings when they are no plain
        // atoms, so a blank or a quote in a password keeps it one argument.
        const int login = NextTag();
        SendCommand(m_socket, FormatComposed("%dcc LOGIN ", login) + ImapAstring(m_account.Username) + " "
                                 + ImapAstring(m_account.Password) + "\r\n");
        // Only a "NO" refuses the credentials; any other reply is a fault of
        // the dialogue, and a refused SELECT is one of the folder.
        if (const std::string reply = ReadTaggedReply(); !IsTaggedOk(reply)) {
            if (IsTaggedNo(reply))
                throw ccException(FormatResourceMessage(TextId::ImapPasswordRejected, RemoveControlChars(reply)) + " "
                                  + LoginTriedAsText(m_account));
            FailCommand("LOGIN", reply);
        }
        SendCommand(m_socket, FormatComposed("%dcc SELECT INBOX\r\n", NextTag()));
        if (const std::string reply = ReadTaggedReply(); !IsTaggedOk(reply))
            FailCommand("SELECT", reply);
    }

    void List(MailboxListing& listing) override
    {
        listing.uidFlag = true;
        SendCommand(m_socket, FormatComposed("%dcc SEARCH UNDELETED\r\n", NextTag()));
        std::vector<int> numbers;
        if (const std::string reply = ReadSearchReply(numbers); !IsTaggedOk(reply))
            FailCommand("SEARCH", reply);
        KeepFirstOfEach(numbers);

        FetchUidsAndSizes(listing, numbers);
        // With the usual ascending search result the newest messages are
        // fetched first.
        listing.entries.Reverse();
    }

    void RequestMessage(const cPOP_Message& entry) override
    {
        m_endMarker = FormatComposed("kavrin%dcc", NextTag());
        SendCommand(m_socket, FormatComposed("%s FETCH %d (BODY.PEEK[])\r\n", m_endMarker, entry.m_nNumber));
        ReplyBudget budget("FETCH", kMaxUntaggedLines, kMaxReplyBytes);
        for (;;) {
            const std::string reply = m_socket.ReceiveResponse();
            if (!IsUntagged(reply))
                FailCommand("FETCH RFC822", reply);
            budget.Take(reply);
            // Only this message's FETCH response carries the body; a brace
            // in any other untagged line (an ALERT text, say) is no literal.
            if (IsFetchResponseFor(reply, entry.m_nNumber)) {
                if (const auto size = LiteralSize(reply)) {
                    // A literal beyond the announced size fails the message,
                    // which is read and dropped; beyond that bound once more
                    // not a byte of it is taken.
                    const std::int64_t bound = MessageByteBound(entry.m_nSize);
                    if (*size > 2 * bound)
                        throw SessionFailure(MessageTooLargeText(entry.m_nSize));
                    m_tooLarge = *size > bound ? MessageTooLargeText(entry.m_nSize) : std::string();
                    m_literalSize = *size;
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
        long long remaining = m_literalSize;
        // What follows the literal on the line where it ends.
        std::string tail;
        // The literal's CRs and LFs that form no CR LF are the mail's own
        // bytes, which its size counts like any other.
        std::optional<MessageTextReading> reading(std::in_place, m_socket);
        // The text comes in runs of lines as the socket received them; the
        // one the literal ends in is read up to the end of that line.
        while (remaining > 0) {
            const std::string_view text = m_socket.PeekText();
            if (text.empty())
                continue; // the server closed; the next read reports it
            const auto take = static_cast<std::size_t>(std::min<long long>(remaining, static_cast<long long>(text.size())));
            std::size_t used = text.size();
            if (take < text.size() && !(take >= 2 && text.substr(take - 2, 2) == "\r\n")) {
                // A piece may end before the line does: its rest is read as
                // a line below.
                const std::size_t crlf = FindCrLf(text, take - 1);
                used = crlf == std::string_view::npos ? take : crlf + 2;
            } else {
                used = take;
            }
            receiver.Received(text.substr(0, used), static_cast<int64_t>(used));
            remaining -= static_cast<long long>(take);
            if (m_tooLarge.empty()) {
                if (remaining == 0)
                    receiver.StoreLast(text.substr(0, take));
                else
                    receiver.Store(text.substr(0, take));
            }
            if (remaining == 0)
                tail = text.substr(take, used - take);
            m_socket.TakeText(used);
        }
        reading.reset();
        if (m_tooLarge.empty())
            receiver.Complete();

        // The message is complete only when the response closes right after
        // its literal, and nothing but untagged lines comes before the
        // tagged one. Anything else means the literal did not frame the
        // message (a size that was too small): the session cannot tell
        // where it is any more.
        while (tail.empty())
            tail = ReadCounted(receiver);
        if (!ClosesFetchResponse(tail))
            FailFraming(tail);
        const std::string marker = m_endMarker + " ";
        ReplyBudget budget("FETCH", kMaxUntaggedLines, kMaxReplyBytes);
        for (;;) {
            const std::string line = ReadCounted(receiver);
            budget.Take(line);
            if (line.compare(0, marker.size(), marker) == 0) {
                if (!IsTaggedOkAnyCase(line))
                    FailCommand("FETCH RFC822", line);
                if (!m_tooLarge.empty())
                    throw ccException(m_tooLarge); // this message only: the next one can follow
                return;
            }
            if (!line.empty() && !IsUntagged(line))
                FailFraming(line);
        }
    }

    std::string DeleteMessage(const cPOP_Message& entry) override
    {
        SendCommand(m_socket, FormatComposed("%dcc STORE %d +FLAGS (\\Seen \\Deleted)\r\n", NextTag(), entry.m_nNumber));
        if (const std::string reply = ReadTaggedReply(); !IsTaggedOk(reply))
            FailCommand("STORE +FLAGS", reply);
        return {};
    }

    bool Logout() override
    {
        SendCommand(m_socket, FormatComposed("%dcc EXPUNGE\r\n", NextTag()));
        // One untagged EXPUNGE line for every message deleted.
        if (const std::string reply = ReadTaggedReply(kMaxListedMessages + kMaxUntaggedLines); !IsTaggedOk(reply))
            FailCommand("EXPUNGE", reply);
        SendCommand(m_socket, FormatComposed("%dcc LOGOUT\r\n", NextTag()));
        try {
            (void)m_socket.ReceiveLine();
        } catch (...) {
            // The goodbye of a server that closes at once is of no interest.
        }
        return false; // UIDs are never given to another message
    }

    void LogoutAfterFailure() noexcept override { SendGoodbye(m_socket, FormatComposed("%dcc LOGOUT\r\n", NextTag())); }

private:
    int NextTag() { return m_tag++; }

    // One line of a body FETCH, noted for the failure text.
    std::string ReadCounted(MessageReceiver& receiver)
    {
        std::string line;
        ReadCounted(receiver, line);
        return line;
    }
    void ReadCounted(MessageReceiver& receiver, std::string& line)
    {
        m_socket.ReceiveLineInto(line);
        receiver.Received(line, static_cast<int64_t>(line.size()));
    }

    [[noreturn]] static void FailFraming(const std::string& line)
    {
        throw SessionFailure(FormatResourceMessage(TextId::ImapCommandFailed, "FETCH RFC822", RemoveControlChars(line)));
    }

    // The first line that is not untagged, after at most maxUntagged others.
    std::string ReadTaggedReply(std::size_t maxUntagged = kMaxUntaggedLines)
    {
        ReplyBudget budget(TextId::UntaggedReplies, maxUntagged, kMaxListingBytes);
        for (;;) {
            std::string line = m_socket.ReceiveResponse();
            if (!IsUntagged(line))
                return line;
            budget.Take(line);
        }
    }

    // The untagged lines up to the SEARCH command's tagged reply, which it
    // returns; the numbers of "* SEARCH" lines go to `numbers`. A mailbox of
    // a million messages answers with a SEARCH line of megabytes, which the
    // socket hands out in pieces.
    std::string ReadSearchReply(std::vector<int>& numbers)
    {
        ReplyBudget budget("SEARCH", kMaxUntaggedLines, kMaxListingBytes);
        SearchLineNumbers parser;
        bool lineStart = true;
        std::string line;
        for (;;) {
            m_socket.ReceiveLineInto(line);
            if (line.empty())
                continue; // the server closed; the next read reports it
            const bool lineEnds = !IsLinePiece(line);
            if (lineStart) {
                // As a reply line is read: leading white space off, blank lines passed over.
                line.erase(0, line.find_first_not_of(" \t\r\n\v\f"));
                if (lineEnds && line.size() < 3)
                    continue;
                if (!IsUntagged(line))
                    return line;
            }
            budget.Take(line);
            parser.Feed(line, lineEnds, numbers);
            if (numbers.size() > kMaxListedMessages)
                throw SessionFailure(FormatResourceMessage(TextId::SearchNamedTooMany, kMaxListedMessages));
            lineStart = lineEnds;
        }
    }

    // The UIDs and sizes of the messages the search named, asked for many
    // at a time: each FETCH names a sequence set made of the search's runs
    // of consecutive numbers, at most kMaxSequenceSetBytes long, so the
    // usual mailbox, numbered 1 to n, is asked with one command however big
    // it is. The messages go to the list in the order of the search result.
    void FetchUidsAndSizes(MailboxListing& listing, const std::vector<int>& numbers)
    {
        constexpr std::size_t kMaxSequenceSetBytes = 4000;
        std::vector<SearchRun> runs;
        std::string set;
        for (std::size_t next = 0; next < numbers.size();) {
            runs.clear();
            set.clear();
            while (next < numbers.size() && set.size() < kMaxSequenceSetBytes) {
                std::size_t end = next + 1;
                while (end < numbers.size() && numbers[end - 1] < std::numeric_limits<int>::max()
                       && numbers[end] == numbers[end - 1] + 1)
                    ++end;
                runs.push_back({numbers[next], static_cast<int>(end - next), next});
                if (!set.empty())
                    set += ',';
                set += std::to_string(numbers[next]);
                if (end - next > 1)
                    set.append(":").append(std::to_string(numbers[end - 1]));
                next = end;
            }
            FetchUidsAndSizesOf(listing, runs, set);
        }
    }

    // Numbers first to first + count - 1 of the search result, from its
    // position `position` on.
    struct SearchRun {
        int first;
        int count;
        std::size_t position;
    };

    // One FETCH of UID and size for the messages of `runs` (named by `set`).
    // Every answer is checked: a message is listed only with a UID and a
    // size from FETCH responses for a number the command asked for. What
    // the server names beyond that is passed over, and so is a number it
    // names no UID or size for (the frame says how many in one log line):
    // no command goes to a message the server did not list.
    void FetchUidsAndSizesOf(MailboxListing& listing, std::vector<SearchRun>& runs, const std::string& set)
    {
        std::size_t asked = 0;
        for (const SearchRun& run : runs)
            asked += static_cast<std::size_t>(run.count);
        const std::string tag = FormatComposed("%dcc", NextTag());
        SendCommand(m_socket, tag + " FETCH " + set + " (UID RFC822.SIZE)\r\n");

        // The runs come in the order of the search result, so the messages
        // of this command have the places from the first run's on.
        const std::size_t firstPosition = runs.front().position;
        // The search names each number once: the runs do not overlap.
        std::sort(runs.begin(), runs.end(), [](const SearchRun& a, const SearchRun& b) { return a.first < b.first; });
        const auto positionOf = [&runs](int number) -> std::optional<std::size_t> {
            auto it = std::upper_bound(runs.begin(), runs.end(), number,
                                       [](int n, const SearchRun& run) { return n < run.first; });
            if (it == runs.begin())
                return std::nullopt;
            --it;
            if (number - it->first >= it->count)
                return std::nullopt;
            return it->position + static_cast<std::size_t>(number - it->first);
        };

        const std::size_t kept = listing.entries.size();
        const std::size_t listed = listing.entries.Listed();
        // A server may name UID and size in responses of their own: what
        // came of a message so far, until it is listed. It counts with what
        // the listing keeps.
        SplitFetchAnswers halves(asked);
        // The lines and bytes follow what was asked for: a mailbox of a
        // million messages may answer with three million lines.
        ReplyBudget budget("FETCH", asked * kFetchLinesPerMessage + kMaxUntaggedLines,
                           kMaxReplyBytes + asked * kMaxSizeReplyBytes);
        for (;;) {
            const std::string line = m_socket.ReceiveResponse();
            if (!IsUntagged(line)) {
                if (line.compare(0, tag.size(), tag) != 0 || line.size() == tag.size() || line[tag.size()] != ' '
                    || !IsTaggedOk(line))
                    FailCommand("FETCH UID", line);
                break;
            }
            // Lines about anything else (EXISTS, FLAGS ...) are passed over.
            budget.Take(line);
            const auto number = FetchResponseNumber(line);
            const std::optional<std::size_t> position = number ? positionOf(*number) : std::nullopt;
            if (!position || listing.entries.IsListed(*number))
                continue;
            const std::optional<FetchUidAndSize> answer =
                halves.Add(*position - firstPosition, ParseUidAndSize(line));
            if (answer)
                listing.AppendWithId(*number, answer->size, *answer->uid);
            CheckKeptListing(listing, "FETCH UID", halves.Bytes());
        }
        listing.entries.SortFrom(kept, [&positionOf](const cPOP_Message& a, const cPOP_Message& b) {
            return *positionOf(a.m_nNumber) < *positionOf(b.m_nNumber);
        });
        listing.PassOver(asked - (listing.entries.Listed() - listed), "SEARCH");
    }

    ccAbstractSocket& m_socket;
    const POP3_IMAP_Properties& m_account;
    int m_tag = 1; // the connection is made when the dialogue starts
    std::string m_endMarker;
    long long m_literalSize = 0;
    std::string m_tooLarge; // why the message of the literal fails, if it does
};

} // namespace

std::unique_ptr<MailboxDialogue> MakeImapDialogue(ccAbstractSocket& socket, const POP3_IMAP_Properties& account)
{
    return std::make_unique<ImapDialogue>(socket, account);
}

} // namespace kavrin
