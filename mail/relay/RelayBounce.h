// The bounce of an outgoing message that failed three times: a MIME mail to
// the postmaster that says so, quotes the last failure and carries the
// message itself as the attachment "errormail.eml". The message is turned
// into it in place (same file, same queue position) and becomes inbound
// mail for Exchange, addressed to the postmaster alone.
#pragma once

#include <string>

class cMessage;

namespace kavrin::relay {

// Refused attempts after which an outgoing message is bounced.
inline constexpr int kAttemptsBeforeBounce = 3;

// The head written in front of the failed message: every line with CR LF,
// the last an empty line. dateLine is the whole "Date:" line with its CR LF.
[[nodiscard]] std::string BounceHead(const std::string& postmaster, const std::string& dateLine,
                                     const std::string& boundary, const std::string& lastError);

// Wraps the message's file in the bounce and readdresses it. Throws
// ccException when the file cannot be rewritten; the message is then left
// as it was.
void TurnIntoBounce(cMessage& message, const std::string& postmaster);

} // namespace kavrin::relay
