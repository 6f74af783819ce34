// The mailbox steps of a mail cycle: one session with one account
// (FetchMailbox.cpp) and, after every session of the cycle, the ageing of
// the downloaded-UID list (UidListAgeing.cpp). Each works on the mail
// state of the context it is given and only reads the configuration.
#pragma once

class POP3_IMAP_Properties;

namespace kavrin {

struct MailContext;

// Collects the new mail of one account (POP3 or IMAP) into the queue and
// the downloaded-UID list and handles the session's own failures; an
// account whose Server begins with "!" is switched off.
void FetchMailbox(const MailContext& mail, const POP3_IMAP_Properties& account);

// Drops the entries of the downloaded-UID list that no account owns any
// more or that are old enough.
void AgeUidList(const MailContext& mail);

} // namespace kavrin
