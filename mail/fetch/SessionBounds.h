// SessionBounds: what a mailbox session lets a server do before it gives
// up on it. Every byte from the server is bounded in size and every wait
// in time; a server that passes a bound fails its own session only (a
// SessionFailure with a text that names the bound), and the cycle goes on
// with the other mailboxes and the delivery.
//   - Time: from the account's time-out T. The listing may take
//     (kSessionTimeouts + 2) x T, and kListingMsPerLine more for every line
//     the server sent, so a big mailbox on a slow server is listed whole,
//     while a server that trickles is still cut. The clock starts again
//     when the listing is complete: after kSessionTimeouts x T the session
//     starts no further message (the rest waits for the next cycle, what
//     was fetched is recorded and deleted as usual); 2 x T later any wait
//     still running is ended and the session fails.
//   - A message: at most twice the size the server announced for it, plus
//     1 MB (line ends the server did not count, headers it adds); without
//     an announced size 256 MB. Its lines may be of any length. A message
//     that passes its bound fails alone: the session reads the rest of it
//     and drops it, up to the same bound once more, and goes on with the
//     next message; a rest beyond that fails the session.
//   - A listing (UIDL, LIST, SEARCH, the FETCH of UIDs) and the untagged
//     lines IMAP may send before any tagged reply: counted in lines and
//     bytes; the FETCH of UIDs by the messages it asks for. A listing may name two million messages (a mailbox left on
//     the server for years names a million); what the session keeps of it
//     (entries, unique ids and their index) is bounded on its own
//     (kMaxKeptListingBytes).
#pragma once

#include "net/ccAbstractSocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class LineSocketCore;

namespace kavrin {

inline constexpr int kSessionTimeouts = 10;
inline constexpr std::size_t kMaxListedMessages = 2000000;
inline constexpr std::size_t kMaxListingBytes = 256u << 20;
// What the session keeps of a listing: its entries, the unique ids of the
// messages it may fetch and the index by number.
inline constexpr std::size_t kMaxKeptListingBytes = 96u << 20;
// The time a listing earns with each line the server sends.
inline constexpr int kListingMsPerLine = 1;
inline constexpr std::size_t kMaxUntaggedLines = 10000;
// Bytes of the untagged lines that come with one message's FETCH.
inline constexpr std::size_t kMaxReplyBytes = 1u << 20;
// Bytes of the FETCH responses that name one message's UID and size.
inline constexpr std::size_t kMaxSizeReplyBytes = 256;
// Lines of the FETCH of UIDs and sizes for each message it asks for: a
// server may name the UID and the size in responses of their own, and
// add one more about the message (its flags, say).
inline constexpr std::size_t kFetchLinesPerMessage = 3;
inline constexpr std::int64_t kMessageMarginBytes = 1 << 20;
inline constexpr std::int64_t kMaxUnannouncedBytes = 256 << 20;

// The bytes a message may take, from the size the server announced.
[[nodiscard]] std::int64_t MessageByteBound(std::int64_t announced);
// Why a message failed its bound.
[[nodiscard]] std::string MessageTooLargeText(std::int64_t announced);

struct MailboxListing;
// Fails the session once the listing keeps more than kMaxKeptListingBytes,
// with `alsoKept` bytes that the listing still needs beside its entries.
void CheckKeptListing(const MailboxListing& listing, const char* what, std::size_t alsoKept = 0);

// Counts the lines and bytes of one listing or of one command's untagged
// lines, and fails the session when they pass their caps.
class ReplyBudget {
public:
    // `what` names the reply in the failure text: a literal, or the id of
    // a string table text (formatted only should the reply fail; a budget
    // is made for every reply).
    ReplyBudget(const char* what, std::size_t maxLines, std::size_t maxBytes);
    ReplyBudget(int whatTextId, std::size_t maxLines, std::size_t maxBytes);
    void Take(std::string_view line);

private:
    const char* m_what = nullptr;
    int m_whatTextId = 0;
    std::size_t m_maxLines;
    std::size_t m_maxBytes;
    std::size_t m_lines = 0;
    std::size_t m_bytes = 0;
};

// The session's line socket with its time limits: forwards every
// operation; a read that is still waiting at the hard limit is ended, and
// every read after it fails the session. Lives for one session on the
// thread of its socket (it chains itself into that thread's pump).
class BoundedSocket final : public ccAbstractSocket {
public:
    BoundedSocket(LineSocketCore& socket, int timeoutSeconds);
    ~BoundedSocket() override;
    BoundedSocket(const BoundedSocket&) = delete;
    BoundedSocket& operator=(const BoundedSocket&) = delete;

    // A read failed: the server stalled, closed, or broke a line bound.
    // Nothing more is to be asked of it.
    [[nodiscard]] bool ConnectionLost() const { return m_connectionLost; }
    // The listing is complete: the session's clock starts again for the
    // messages, and lines no longer earn time.
    void ListingComplete();
    // Past the soft limit: no further message is to be started.
    [[nodiscard]] bool PastSoftLimit() const;
    [[nodiscard]] int SoftLimitSeconds() const { return m_softMs / 1000; }

    bool Create() override;
    bool Create(unsigned port, int socketType, long eventMask, const char* localAddress) override;
    bool OpenConnection(const std::string& host, unsigned port) override;
    std::string ReceiveResponse() override;
    std::string ReceiveLine() override;
    void ReceiveLineInto(std::string& line) override;
    std::string_view PeekText() override;
    void TakeText(std::size_t used) override;
    void ReadingMessageText(bool reading) override;
    bool DiscardPending() override;
    [[nodiscard]] int TransmitLine(const std::string& line) override;
    [[nodiscard]] int TransmitData(std::string_view data) override;
    [[nodiscard]] std::size_t PendingOutput() const override;
    void Close() override;

private:
    void ThrowIfPastHardLimit() const;
    // A line (or a piece of one) was received.
    void CountLine()
    {
        if (m_listing)
            m_earnedMs += kListingMsPerLine;
    }
    // A read between two looks at the hard limit; a failed one loses the connection.
    template <class Read>
    auto Bounded(Read&& read);
    [[nodiscard]] bool PastHardLimit() const;

    LineSocketCore& m_socket;
    std::int64_t m_startMs;
    int m_softMs;
    int m_hardMs;
    bool m_listing = true;
    std::int64_t m_earnedMs = 0; // by the lines of the listing
    std::function<bool(long)> m_previousIdle;
    unsigned m_bufferedLines = 0; // lines taken without a wait, for the clock's looks
    bool m_connectionLost = false;
};

} // namespace kavrin
