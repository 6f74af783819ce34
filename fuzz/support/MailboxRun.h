// A mailbox session as the session frame runs it (mail/fetch/FetchMailbox),
// without the bookkeeping: greeting and login, the listing, each listed
// message requested, received into a message file and removed again, the
// deletions and the goodbye. A failure ends it as it ends a session; a
// failure of one message goes on with the next, as there. The server is
// the fuzz input, its lines cut as the session's socket cuts a mailbox's
// (at CR LF only, NUL bytes kept).
#pragma once

#include "mail/fetch/MailboxDialogue.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kavrin::fuzz {

using MakeDialogue = std::unique_ptr<MailboxDialogue> (*)(ccAbstractSocket&, const POP3_IMAP_Properties&);

// One session of the dialogue that `make` gives, against the input.
void RunMailboxSession(MakeDialogue make, const std::uint8_t* data, std::size_t size);

} // namespace kavrin::fuzz
