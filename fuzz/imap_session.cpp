// An IMAP server's replies and literals, as a mailbox session reads them:
// the greeting, the tagged and untagged replies of LOGIN and SELECT, the
// SEARCH result, the FETCH of UIDs and sizes, the body literals and what
// closes them, STORE, EXPUNGE and LOGOUT.
#include "fuzz/support/MailboxRun.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kavrin::fuzz::RunMailboxSession(kavrin::MakeImapDialogue, data, size);
    return 0;
}
