// MessageReceiver: takes the content of one mail as a mailbox dialogue reads
// it and feeds it into a new cMessage (which stores it in SMTP transmission
// form). It applies the first-line fix-up and keeps what a failure text
// reports: the octets received for the message and the last line as the
// server sent it.
//
// The content comes as the line socket hands it out: runs of lines with
// their line ends, and the pieces of a line too long to be handed out whole
// (a piece never parts a CR LF; inside a mail it may end in a bare CR or
// LF, which are the mail's content); a mail's line goes on up to its CR
// LF. Whole lines go to the message as they are; pieces go on at once, cut
// by the mail's line model (mail/message/MailLines.h), so that a line of
// megabytes is never gathered in memory.
#pragma once

#include "mail/message/MailLines.h"

#include <cstdint>
#include <string>
#include <string_view>

class cMessage;

namespace kavrin {

class MessageReceiver {
public:
    explicit MessageReceiver(cMessage& message) : m_message(message) {}

    // Notes received lines or a piece (the last line for the failure text)
    // and their octets; an empty read (the connection closed) is passed over.
    void Received(std::string_view raw, int64_t octets);

    // Stores content of the mail: lines with their line ends, or a piece of
    // one (POP3 lines with their transparency dots already taken off).
    // Content that cannot be written fails the session (SessionFailure),
    // unless the disk is full: then it and the rest of the mail are
    // dropped, and NoSpaceText says why.
    void Store(std::string_view content);
    // Store for the content that ends the mail (nothing of it follows): whole
    // lines of it go to the message file at once, from `content` itself.
    void StoreLast(std::string_view content);
    // Store or StoreLast (`last`) for content whose start the caller's own
    // walk (mail_lines::StoredRunAt from its first byte) found to be stored
    // lines: the message does not look at them again.
    void Store(std::string_view content, bool last, const mail_lines::StoredRun& storedAtStart);

    // The mail is complete: a line without its end (the end of an IMAP
    // literal) is stored as a line; a mail of no lines at all gets an empty
    // file, so that it is a message like any other for the rules and the
    // delivery.
    void Complete();

    int64_t Octets() const { return m_octets; }
    // Why the mail could not be stored for lack of space; empty while it could.
    const std::string& NoSpaceText() const { return m_noSpace; }
    const std::string& LastLine() const { return m_lastLine; }

private:
    void StoreWith(std::string_view content, bool last, const mail_lines::StoredRun* known);
    void StoreText(std::string_view text, bool last, const mail_lines::StoredRun* known);
    // Content that goes on a line begun by an earlier piece, or is a piece
    // itself: its lines and the beginning of the next one go to the message
    // piece by piece.
    void StorePieces(std::string_view text);

    cMessage& m_message;
    bool m_first = true;
    int64_t m_octets = 0;
    std::string m_lastLine;
    bool m_lineOpen = false; // a line has pieces in the message, not its end
    bool m_crHeld = false;
    std::string m_noSpace;
};

} // namespace kavrin
