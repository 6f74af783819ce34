// The alert mail of the virus pass: the 32-line head written in front of an
// infected message, which turns it into a MIME multipart mail whose first
// part explains the finding and whose second part is the infected message,
// byte for byte, as the attachment "virusmail.eml"; and the routing of the
// alert mail by AV_Deliver_or_Divert. The head is in SMTP transmission form
// (CR LF line ends, a leading dot doubled), like every message file.
#pragma once

#include <string>

class cMessage;
class Kavrin_Configuration;

namespace kavrin::av {

// The head for the message, with the boundary (without its leading "--")
// and the engine's report (lines ended by LF).
[[nodiscard]] std::string AlertMailHead(const Kavrin_Configuration& config, const cMessage& message,
                                        const std::string& boundary, const std::string& report);

// The boundary of a new alert mail: "------=_NextPart_" and the next
// message number.
[[nodiscard]] std::string NewAlertBoundary();

// Applies AV_Deliver_or_Divert to the alert mail: 0 only to the virus
// operator, 1 (and any unknown value) to the recipients, 2 to both, 3 to
// nobody (marked for deletion).
void RouteAlertMail(int deliverOrDivert, const std::string& virusOperator, cMessage& message);

} // namespace kavrin::av
