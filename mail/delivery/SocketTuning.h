// TCP settings of the SMTP client sockets. A command line goes out at once
// (no Nagle delay), so a reply never waits for the peer's delayed
// acknowledgement. A message's data needs no cork: it is sent in large
// blocks, and its end follows only after the fixed pause before it.
#pragma once

class ccSocket;

namespace kavrin::delivery {

void SendCommandsAtOnce(ccSocket& socket);

} // namespace kavrin::delivery
