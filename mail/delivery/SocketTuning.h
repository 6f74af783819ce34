// TCP settings of the SMTP client sockets. A command line goes out at once
// (no Nagle delay), so a reply never waits for the peer's delayed
// acknowledgement; a message's data is corked while it is sent, so its
// many lines leave in full segments and the end of the data is pushed out
// the moment the cork is pulled.
#pragma once

class ccSocket;

namespace kavrin::delivery {

void SendCommandsAtOnce(ccSocket& socket);

class CorkedData {
public:
    explicit CorkedData(ccSocket& socket);
    ~CorkedData();
    CorkedData(const CorkedData&) = delete;
    CorkedData& operator=(const CorkedData&) = delete;

private:
    ccSocket& socket_;
};

} // namespace kavrin::delivery
