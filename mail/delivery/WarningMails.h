// The mails the delivery writes to the postmaster: the BADMAIL and
// TOOLARGE warnings (a refused message moved aside), the warning that such
// a move could not be made (the message stays queued), and the consistency
// warning for a queued message whose file vanished. Each is a new inbound
// message whose lines pass through the parser like those of a fetched mail
// and are written to its file before it is returned. Building one throws
// ccException when its file cannot be written.
#pragma once

#include <memory>
#include <string>

class cMessage;

namespace kavrin::delivery {

// Why Exchange did not take a message that is moved to BADMAIL.
enum class BadmailReason {
    NoSender,          // the mail named no sender
    Recipient,         // the sender's domain or every recipient was refused
    BlockedAddress,    // a blocked address in the header
    Spam,              // judged to be spam
};

[[nodiscard]] const char* BadmailReasonLine(BadmailReason reason);
// The reason line for a mail refused in words of the server's own: the
// reply (one line, as logged) quoted, cut to what fits in a mail line.
[[nodiscard]] std::string RefusedReplyReasonLine(const std::string& reply);
inline constexpr const char* kTooLargeReasonLine =
    "Your SMTP server did not accept an incoming email because of its size.";

// Addressed to the postmaster directly; `reasonLine` says why.
[[nodiscard]] std::unique_ptr<cMessage> BuildBadmailWarning(const std::string& postmaster,
                                                            const std::string& fileName,
                                                            const std::string& reasonLine);
// Addressed through its To line (distribution stays on).
[[nodiscard]] std::unique_ptr<cMessage> BuildTooLargeWarning(const std::string& postmaster,
                                                             const std::string& fileName);
// A move to `folderName` ("BADMAIL" or "TOOLARGE") that did not happen;
// addressed to the postmaster directly.
[[nodiscard]] std::unique_ptr<cMessage> BuildCopyFailedWarning(const std::string& postmaster,
                                                               const std::string& fileName,
                                                               const std::string& folderName,
                                                               const std::string& reasonLine,
                                                               const std::string& failure);
// Addressed to the postmaster directly.
[[nodiscard]] std::unique_ptr<cMessage> BuildConsistencyWarning(const std::string& postmaster,
                                                                const std::string& fileName);

} // namespace kavrin::delivery
