// LineSocketCore: the line socket written once for the plain (ccSocket) and
// the TLS (ccSSLSocket) transport: received bytes cut into lines, output the
// transport cannot take kept, the waits with their limits and failure texts,
// trace, abort, and the session's end on a broken connection. A socket adds
// only its transport and its LineSocketRules (where the two differ on purpose).
// Every wait pumps the thread's pump (other sockets stay served) and returns
// as soon as what it waits for arrived; unread lines hold the peer back. A line
// growing past kMaxPartialLine without CR LF fails the session, unless the
// socket was told to pass long lines on in pieces (a mail's text); then a
// run of CRs and LFs that long, which no piece may end in, fails it, except
// inside a mail's text (ReadingMessageText), whose bound is the reader's.
// Not locked: a socket is used only on the thread that made it, and its
// notifications run there too, so m_Lines is only ever touched from there.
#pragma once

#include "net/ConnectFailure.h"
#include "net/KeptOutput.h"
#include "net/ReceivedLines.h"
#include "net/ReceivedText.h"
#include "net/ccAbstractSocket.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {
class MessagePump;

// Where the plain and the TLS line socket differ on purpose.
struct LineSocketRules {
    // Bytes asked for per receive call.
    int receiveChunk;
    // Waiting passes a read gives a close for data still on its way up
    // (the TLS layer may deliver decrypted data after the peer closed).
    int closeGracePasses;
    // A line read that meets the close returns the incomplete rest of a
    // line (plain) instead of failing with the closed text (TLS).
    bool restOnClose;
    // The line read's limit is re-armed by arriving data, beside an overall
    // limit of at least 300 s (plain); else one limit of m_nTimeout.
    bool rearmOnData;
    // A reply read begun after the close fails even with lines queued.
    bool closedRefusesQueuedReplies;
    // Pause between the lines DiscardPending drops, in ms.
    int discardPauseMs;
};

inline constexpr LineSocketRules kPlainLineRules{100000, 0, true, true, false, 10};
inline constexpr LineSocketRules kTlsLineRules{4096, 50, false, false, true, 0};

} // namespace kavrin

class LineSocketCore : public ccAbstractSocket {
public:
    // A received line without CR LF longer than this fails the session. Mail
    // lines are at most 998 bytes by the standard; real mail has longer
    // ones (single-line HTML parts of some hundred kilobytes), and message
    // bodies arrive as lines too, so the cap sits far above anything a
    // working peer sends, and far below what would hurt the service.
    static constexpr std::size_t kMaxPartialLine = 1u << 20;
    // A line handed out in pieces (DeliverLongLinesInPieces) goes on as a
    // piece once this much of it is here: about one receive's worth, so
    // that no line of a mail is held longer than that.
    static constexpr std::size_t kLinePieceBytes = 64u << 10;
    // Output kept for later sending beyond this many bytes is refused.
    static constexpr std::size_t kMaxPendingOutput = kavrin::KeptOutput::kMaxBytes;

    // ccAbstractSocket: the same for both transports. A reply whose blank
    // lines and text together pass kMaxPartialLine fails as a long line.
    std::string ReceiveResponse() override;
    std::string ReceiveLine() override;
    void ReceiveLineInto(std::string& line) override;
    // With KeepTextInPlace, the text is handed out from where it arrived;
    // while a view is out, nothing more is received (which would move it).
    std::string_view PeekText() override;
    void TakeText(std::size_t used) override;
    bool DiscardPending() override;
    // "\n" alone goes out as CR LF, anything else exactly as given. The
    // whole line is taken: what the transport cannot take now goes out on
    // its next write notification. The line's length, or -1.
    [[nodiscard]] int TransmitLine(const std::string& line) override;
    // The same for a block, sent from where it is: no copy unless the
    // transport cannot take all of it now.
    [[nodiscard]] int TransmitData(std::string_view data) override;

    // One send of the buffer; the caller repeats what did not go out.
    [[nodiscard]] virtual int SendRaw(const char* buffer, int length);
    // All queued lines and the incomplete rest, taken; never waits.
    virtual std::string ReadAll();
    // False when the thread's pump reports that the thread is quitting.
    virtual bool PumpMessages();
    // Hands the text to the sink without one trailing "\n".
    virtual void LogLine(const std::string& text);
    // Connected and at least one line queued.
    [[nodiscard]] virtual bool HasLine();
    [[nodiscard]] virtual bool IsReadyToSend();

    // A running or later wait gives up at its next pass: reads return "",
    // the plain socket's connect returns false.
    void Abort() { m_bAbort = true; }
    // Why the last connect made no connection, in words with the host and
    // the port; "" when it did not fail or the reason is not known.
    [[nodiscard]] std::string ConnectFailure() const { return kavrin::ConnectFailureText(m_connect); }
    // The session was ended for good, and its reason is in the log already.
    [[nodiscard]] bool FailureLogged() const { return IsBroken(); }
    // Received NUL bytes stay as they are instead of becoming blanks: for a
    // peer whose lines carry a mail's text, which must arrive as it was sent.
    void KeepNulBytes() { m_bKeepNulBytes = true; }
    // A line longer than kLinePieceBytes is no failure at any length:
    // ReceiveLine hands it out in pieces of at least that size, each without
    // a line end (and never ending in CR: see IsLinePiece), the last one with
    // the line's end. For a peer whose lines carry a mail's text, where a
    // line of many megabytes is real mail and the reader bounds the whole
    // mail. A reply line (ReceiveResponse) that long still fails the session,
    // and so do more than kMaxPartialLine CRs and LFs without a CR LF among
    // them (no piece can end in them, so no reader could take them) between
    // mails. Inside a mail's text (ReadingMessageText) they are its content:
    // a piece may end in them, all but a last CR, which may begin a CR LF
    // (so a piece never ends between the two). A reader there takes a line
    // as begun after CR LF only.
    void DeliverLongLinesInPieces() { m_bLongLinesInPieces = true; }
    // See ccAbstractSocket: lifts the bound on runs of CRs and LFs while a
    // mail's text is read (only where long lines go in pieces).
    void ReadingMessageText(bool reading) override;
    // Lines end at CR LF only: a lone CR stays inside its line (see
    // ReceivedLines.h). For a peer whose lines carry a mail's text, which
    // the mail's own line model cuts.
    void CutAtCrLfOnly() { m_LineEnds = kavrin::LineEnds::CrLfOnly; }
    // Received text stays as it arrived, in one buffer, until it is read:
    // PeekText hands out all the whole lines that are here at once, neither
    // cut nor copied, and a line read cuts only the line it takes. For a
    // peer whose lines carry a mail's text: a mail's hundreds of lines per
    // receive then cost no work each before the reader looks at them.
    void KeepTextInPlace() { m_bTextInPlace = true; }
    // Received text after the last complete line.
    [[nodiscard]] std::string GetPendingText() const
    {
        return m_bTextInPlace ? std::string(m_Text.Unread().substr(m_Text.Lines().size())) : m_sPartial;
    }
    // Bytes accepted by TransmitLine that the transport has not taken yet.
    [[nodiscard]] std::size_t PendingOutput() const override { return m_Output.Pending(); }

    bool m_bDataArrived = false; // bytes arrived since a line read last looked
    bool m_bWaiting = false;     // a read or the connect waits
    bool m_bReadyToSend = true;  // cleared by every send, set by the write notification
    bool m_bAbort = false;
    std::deque<std::string> m_Lines; // complete lines with their line ends, oldest first
    bool m_bConnected = false;
    bool m_bClosed = false;
    std::string m_sPartial; // received text after the last complete line

protected:
    explicit LineSocketCore(const kavrin::LineSocketRules& rules) : m_rules(rules) {}

    // ---- The transport ------------------------------------------------------
    virtual int ReceiveFromTransport(char* buffer, int length) = 0;
    // A receive shorter than asked took all the transport held, so the next
    // one would only say "would block": true for plain TCP, not for TLS,
    // which hands out one record at a time.
    [[nodiscard]] virtual bool ShortReceiveTakesAll() const { return false; }
    virtual int SendToTransport(const char* data, int length) = 0;
    // Gives up the transport's handle (the socket's Close decides when).
    virtual void CloseTransport() = 0;
    // A read poll, in case a notification went astray: the socket's own
    // receive handler (which a subclass may extend).
    virtual void PollReceive() = 0;
    [[nodiscard]] virtual kavrin::MessagePump& TransportPump() const = 0;
    // Throws when the connection can deliver nothing any more. Here: a
    // session ended by BreakSession; a transport adds its own reasons.
    virtual void ThrowIfBroken();

    // ---- For the sockets' handlers and operations ----------------------------
    // Takes what the transport has into lines, up to a bound per call. A
    // line past kMaxPartialLine ends the session (BreakSession) and closes
    // the socket; in pieces, CRs and LFs past it stop the receiving, and
    // the read that waits on them ends the session (FloodHeld). False when
    // the transport's receive failed with anything but would-block.
    [[nodiscard]] bool ReceiveAvailable();
    // Takes received bytes: cut into lines, or kept in place (KeepTextInPlace).
    void CutLines(std::string_view chunk);
    // Removes the oldest queued line; reading resumes once the queue drained.
    // A subclass that takes lines out of m_Lines itself must use it.
    std::string TakeLine();
    // The same into `line`; the buffer `line` had is kept for a later line.
    void TakeLineInto(std::string& line);
    // TakeLine, with the line in the trace when tracing is on.
    std::string TakeTracedLine();
    // The write notification: ready again, and kept output goes on.
    void OnReadyToSend();
    void FlushOutput();
    // A connect starts: no rest of an earlier connection, not closed.
    void BeginConnect();
    // The connect's target, for ConnectFailure; no failure noted yet.
    void NoteConnectTarget(const std::string& host, unsigned port);
    // The connect failed with this socket error (the connect notification's,
    // or the call's when it failed at once).
    void NoteConnectError(int winsockError) { m_connect.winsockError = winsockError; }
    // The last connect: target, and how it failed.
    kavrin::ConnectAttempt m_connect;
    // Waits for the connect notification (the plain socket's connect).
    bool WaitForConnection();
    // The close, written once: a last chance for kept output, then the
    // transport goes and the socket counts as closed.
    void EndConnection();
    // Ends the session for good: `reason` is logged once, and every later
    // read, wait and send throws it.
    void BreakSession(std::string reason);
    [[nodiscard]] bool IsBroken() const { return !m_sFailure.empty(); }
    // One waiting pass: up to 100 ms for the next event, then pump.
    void WaitPass();

    // Bytes of the lines in m_Lines.
    std::size_t m_nQueuedBytes = 0;
    bool m_bReceiveHeld = false;
    bool m_bKeepNulBytes = false;
    bool m_bLongLinesInPieces = false;
    kavrin::LineEnds m_LineEnds = kavrin::LineEnds::FirstCrBeforeCrLf;

private:
    // Buffers of lines already read, for the next lines cut: a mail's
    // hundreds of lines per receive then cost no allocation each. Bounded in
    // number and in the size of what is kept: at most half a megabyte.
    static constexpr std::size_t kMaxSpareLines = 512;
    static constexpr std::size_t kMaxSpareCapacity = 1024;
    std::vector<std::string> m_SpareLines;

    // The first bytes of m_sPartial that a look for a piece found all CR or
    // LF (valid while the rest only grows at its end).
    std::size_t m_nPartialEnding = 0;

    // A mail's text is read: CRs and LFs may end a piece (ReadingMessageText).
    bool m_bMessageText = false;

    // KeepTextInPlace: the received text not read yet.
    bool m_bTextInPlace = false;
    bool m_bTextPeeked = false; // a PeekText view is out
    kavrin::ReceivedText m_Text;

    class WaitingFlag;
    enum class WaitEnd { Queued, Aborted, Closed };

    // The text a read may take now: its whole lines; else, when long lines
    // go in pieces, a piece once kLinePieceBytes are here; else nothing.
    [[nodiscard]] std::string_view AvailableText() const;
    // Moves the first line (or piece) of AvailableText to m_Lines.
    void CutTextLine();
    // A line (or text) is there for a read, cut or not.
    [[nodiscard]] bool Queued() const;
    // Bytes queued for the readers, cut or not: what holds the peer back.
    [[nodiscard]] std::size_t QueuedBytes() const;
    // Long lines in pieces, text in place: the received bytes after the last
    // CR LF that no piece may take yet (see DeliverLongLinesInPieces).
    [[nodiscard]] std::size_t HeldBackBytes() const;
    // Long lines in pieces: more CRs and LFs than kMaxPartialLine wait that
    // no piece may take. Receiving stops there, so they cost no more; a
    // read that would wait for more fails the session (FailIfFlooded),
    // while a reader of a mail's text takes them as its content.
    [[nodiscard]] bool FloodHeld() const;
    void FailIfFlooded();
    // Received bytes of an incomplete line, which a read at the close gets.
    [[nodiscard]] bool HasRest() const;
    // A read begins: a view PeekText handed out is no longer used.
    void EndPeek();
    // ReceiveLine's wait for a line, up to the close, the abort or the limits.
    WaitEnd WaitForQueued();
    void TraceReceivedText(std::string_view text);

    void TraceReceived(const std::string& line);
    void TraceSent(std::string_view text);
    // TransmitLine's and TransmitData's send, after the trace.
    [[nodiscard]] int SendWhole(std::string_view data);
    // Queues the long incomplete line as a piece; false when it cannot be cut.
    bool QueueLinePiece();
    // Queues the first `end` bytes of the incomplete line as a piece; false for none.
    bool QueuePiece(std::size_t end);
    [[noreturn]] void FailLongLine();
    void ResumeReceiveIfDrained();
    // A wait saw the close with no line queued: true once the grace passes
    // are spent.
    bool CloseIsFinal(int& closedPasses) const;

    const kavrin::LineSocketRules m_rules;
    kavrin::KeptOutput m_Output;
    std::string m_sFailure;
};
