// The reading of the Exchange server's SMTP replies: the numeric code and
// the tables that sort the refusals of the recipient and end-of-data steps
// into the classes the delivery reacts to. The texts are those Exchange
// and the common filters in front of it really send; every test is made on
// the reply as received, case-sensitively. A multi-line reply is passed as
// all its lines joined (each with its line end); "starts with" then looks
// at its last line (the one with the blank after the code) and "contains"
// at all of them.
// Behind the texts, the standard enhanced status code of a permanent
// refusal ("552 5.3.4 ...") names the same conditions, whatever words
// follow it: that is how Exchange's own replies read. A refusal in words no
// table knows is sorted by what it refuses: a recipient's address, the
// server's recipient limit, the mail's content, or something else (the
// client, the sender, the dialogue), which says nothing about the mail's
// recipients.
#pragma once

#include <string_view>

namespace kavrin::delivery {

// The C library's atoi of the reply: leading blanks, an optional sign,
// then digits (0 when there are none; clamped instead of overflowing).
[[nodiscard]] int ReplyCode(std::string_view reply);

// Whether an SMTP reply line announces another line of the same reply
// ("250-..."): three digits followed by a hyphen.
[[nodiscard]] bool IsContinuationLine(std::string_view line);

// The server refuses the sender for good: "554 5.1.0" at the start.
[[nodiscard]] bool IsSenderRefusedReply(std::string_view reply);

// A reply that refuses the mail at hand and leaves the connection usable: a
// well-formed 4xx or 5xx reply, except 421 (the server closes the channel).
// The next mail can then be offered in the same connection.
[[nodiscard]] bool IsRefusalOfOneMail(std::string_view reply);

enum class RecipientReply {
    UnknownRecipient,    // the address does not exist there, or is refused for good
    SenderDomainRefused, // the sender's domain is not welcome
    Accepted,            // code 250
    TooManyRecipients,   // the server's recipient limit: this one in a following transaction
    RefusedForNow,       // a 4yz about this recipient (full, greylisted): it waits for a later attempt
    Failure,             // anything else: this mail waits, or the connection gives up
};

// The reply to RCPT TO, by the first matching row of the table. Behind the
// table a refusal is this recipient's only when it is about the address: a
// permanent one whose enhanced status names the address (5.1.x) or the
// mailbox (5.2.x), or, without an enhanced status, 550, 551 or 553. The
// recipient limit (x.5.3, or 452 or 552 without an enhanced status) is
// temporary; any other 4yz but 421 refuses this recipient for now. Any
// other refusal (of the client, the sender, the command, a policy) is a
// failure: it would refuse every recipient alike.
[[nodiscard]] RecipientReply ClassifyRecipientReply(std::string_view reply);

enum class EndOfDataReply {
    TooLarge,         // refused for its size
    Blocked,          // a blocked address or sender in the message
    RefusedContent,   // judged to be spam or partial content
    RefusedOtherwise, // refused for good (5xx) in words the table does not know
    Other,            // none of these: the code decides
};

// The reply to the end of the data, by the first matching row of the table;
// behind it, a well-formed permanent refusal is the mail's own (except the
// sender's refusal "554 5.1.0", which drops the mail), and a transient one
// leaves the code to decide.
[[nodiscard]] EndOfDataReply ClassifyEndOfDataReply(std::string_view reply);

} // namespace kavrin::delivery
