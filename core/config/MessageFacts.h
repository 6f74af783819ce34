// MessageFacts: what the word lists and the distribution rules need of a
// queued message, without core/ knowing the message class of mail/.
//
// The four header facts are the parser's lower-case texts (addresses and
// attachment names each followed by a blank). The size, body and header
// queries read the message file and may throw ccException (an unopenable
// file is text 207) or a file error; the rules and word lists let such an
// exception pass to their caller. The three actions are the only changes a
// rule makes to a message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class MessageFacts {
public:
    virtual ~MessageFacts() = default;

    // Sender address (From, else Reply-To or Return-Path), lower case.
    virtual const std::string& SenderText() const = 0;
    // Addresses of the enabled recipient headers, each followed by a blank.
    virtual const std::string& RecipientText() const = 0;
    virtual const std::string& SubjectText() const = 0;
    // Attachment file names, each followed by a blank.
    virtual const std::string& AttachmentNamesText() const = 0;
    // The Subject header's value as the mail holds it (case kept, encoded
    // words still encoded, continuation lines joined), for matching what a
    // reader sees. Without the mail's text: the parsed subject.
    [[nodiscard]] virtual std::string SubjectAsWritten() { return SubjectText(); }

    // Size of the message file in bytes.
    [[nodiscard]] virtual std::int64_t GetSize() = 0;
    // Whether the lower-cased body holds lowerText.
    [[nodiscard]] virtual bool BodyContains(std::string_view lowerText) = 0;
    // Whether the lower-cased main header lines hold lowerText.
    [[nodiscard]] virtual bool HeaderContains(std::string_view lowerText) = 0;
    // The lines BodyContains searches, as a reader sees them: each part's
    // transfer encoding and charset undone (BodyText.h), UTF-8, every
    // line ended by CR LF. Reading stops once about maxBytes of the file's
    // lines are taken.
    [[nodiscard]] virtual std::string BodyAsRead(std::size_t maxBytes) = 0;
    // Each field of the main header as the file holds it (the lines
    // HeaderContains searches), its continuation lines joined: the line
    // break goes, the blank stays. A field longer than a reader needs comes
    // in several pieces, cut between lines. visit returns false to stop.
    virtual void ForEachHeaderField(const std::function<bool(std::string_view)>& visit) = 0;

    // "Redirect" action: the forwarding address becomes target, the
    // recipients no longer come from the headers, and the envelope
    // recipients are target alone. The recipient text stays as it was, so a
    // later rule still sees the header recipients.
    virtual void RedirectTo(const std::string& target) = 0;
    // "Delete" action: the message is marked for deletion.
    virtual void MarkForDeletion() = 0;
    // "Copy" action: a new message with a file of its own, whose forwarding
    // address and recipient text are target, without distribution, and whose
    // envelope recipient is target alone. This message stays unchanged.
    [[nodiscard]] virtual std::unique_ptr<MessageFacts> MakeCopyFor(const std::string& target) = 0;
};

// Where a rule's "copy" action puts the new message: the caller's queue.
// The queue of mail/ holds its own message type and receives only copies
// made by its own messages' MakeCopyFor.
using MessageCopySink = std::function<void(std::unique_ptr<MessageFacts>)>;
