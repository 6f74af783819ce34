// Dial-up around a mail cycle. The cycle dials only when no dial-up
// connection at all is up (another entry's connection counts as online),
// and hangs up at its end only a connection that it dialled itself, unless
// the configuration says to stay connected.
#pragma once

namespace kavrin {
struct MailContext;
}

namespace kavrin::cycle {

// Brings the connection up when needed. False when the cycle must end at
// once (dialling failed; logged and reported). dialledHere tells whether
// this call dialled.
[[nodiscard]] bool DialBeforeCycle(const MailContext& mail, bool& dialledHere);

// Ends the connection that DialBeforeCycle dialled (when the configuration
// allows); a failure is logged and reported.
void HangUpAfterCycle(const MailContext& mail, bool dialledHere);

} // namespace kavrin::cycle
