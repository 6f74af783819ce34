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

// Log line: a copy into BADMAIL/TOOLARGE failed; path, reason.
inline constexpr const char* kCopyFailedLog =
    "FEHLER: Message konnte nicht als %s abgelegt werden (%s) - sie bleibt in der Warteschlange.";
// Reasons of a failed copy.
inline constexpr const char* kCopyNameTaken = "eine Datei dieses Namens ist schon vorhanden";
inline constexpr const char* kCopyNameTakenEnglish = "a file of that name is already there";
// Log line: a recipient filter pattern that does not compile; pattern, reason.
inline constexpr const char* kBadFilterPatternLog =
    "FEHLER: Empfängerfilter '%s' ist kein gültiger regulärer Ausdruck (%s) - er wird nicht angewendet.";

// Log line: the directory could not say whether a recipient exists; the
// address, why. The address then counts as known and keeps its mail.
inline constexpr const char* kDirectoryFailedLog =
    "WARNUNG: Verzeichnisabfrage für %s nicht möglich (%s) - die Adresse gilt als bekannt.";

// Log line: a mail for the postmaster while the postmaster setting holds no
// address; the setting's text.
inline constexpr const char* kNoPostmasterLog =
    "FEHLER: Die Postmaster-Einstellung \"%s\" enthält keine Mailadresse - die Mail bleibt in der Warteschlange.";

} // namespace kavrin::delivery
