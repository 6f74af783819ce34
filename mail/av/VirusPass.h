// The virus pass of the mail cycle: every queued message scanned with the
// built-in engine (when Enable_Antivirus is 2), an infected one turned into
// an alert mail (AlertMail.h) and routed by AV_Deliver_or_Divert. The pass
// neither removes nor reorders messages.
//
// A message is never delivered unscanned or unwrapped because something
// failed: a message the engine could not scan, one whose scan threw, and an
// infected one whose file could not be wrapped are held back from this
// cycle's delivery (m_bHeldBack) and scanned again in the next cycle. An
// engine that could not start at all is reported once per pass, in place
// of "Keine Viren gefunden."; the messages then go on unscanned, as with
// the antivirus switched off. An alert mail the pass made that is still
// queued in a later cycle, its file unchanged, is kept as it is: not wrapped
// into another alert mail nor routed again. An infected mail that is to go
// to a Virus_Operator holding no address is held back unwrapped, the missing
// address named once per pass, until the address is entered.
#pragma once

namespace kavrin {
struct MailContext;
}

namespace kavrin::av {

void RunVirusPass(const MailContext& mail);

} // namespace kavrin::av
