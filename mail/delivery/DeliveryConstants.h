// The fixed names of the SMTP client side (HELO domain, fallback and
// placeholder senders), the limits of the delivery, and the few log and
// warning texts of our own that report what the string table has no text
// for (a copy into BADMAIL or TOOLARGE that could not be made, a recipient
// filter that does not compile, a mail with no address to go to, a
// directory that could not be asked).
#pragma once

#include <cstddef>

namespace kavrin::delivery {

// The domain of every HELO this program sends (delivery, warning mails,
// relay client).
inline constexpr const char* kHeloDomain = "kavrin.localdomain";
// The envelope sender used when Exchange refuses the message's own sender.
inline constexpr const char* kFallbackSender = "postmaster@kavrin.localdomain";
// The sender put into a mail that names none.
inline constexpr const char* kPlaceholderSender = "unknown-sender@kavrin.localdomain";

// Connections opened by one delivery step at most.
inline constexpr int kMaxConnectionsPerCycle = 10;
// Seconds a reply may take (the end-of-data reply takes Timeout instead).
inline constexpr int kReplyTimeoutSeconds = 180;
// Seconds a probe connection from another local address may take.
inline constexpr int kProbeTimeoutSeconds = 30;
// Lines one reply may have; a server that sends more fails the connection.
inline constexpr std::size_t kMaxReplyLines = 100;

// The reason of a failed copy whose target name is taken, as the warning
// mail (English like every text of that mail) gives it; the log line has
// the string table's text.
inline constexpr const char* kCopyNameTakenEnglish = "a file of that name is already there";

} // namespace kavrin::delivery
