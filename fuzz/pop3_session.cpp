// A POP3 server's replies, as a mailbox session reads them: the greeting,
// USER and PASS, the UIDL and LIST listings, RETR up to its "." line with
// the transparency dots, DELE and QUIT.
#include "fuzz/support/MailboxRun.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kavrin::fuzz::RunMailboxSession(kavrin::MakePop3Dialogue, data, size);
    return 0;
}
