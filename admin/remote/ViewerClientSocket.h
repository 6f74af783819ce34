// ViewerClientSocket: KavrinAdmin's connection to a service's line protocol
// (TCP 22773). Received text is cut into lines at each CR (with a following
// LF kept); while forwarding, every line goes to the log sink (the live
// log), otherwise it is queued as a reply for ReceiveLine. A text growing
// past the line cap without a CR ends the connection. It also serves as
// the ReplyLink of the configuration transfer.
#pragma once

#include "admin/remote/ConfigTransfer.h"
#include "net/ccSocket.h"

#include <string_view>

namespace kavrin::adminui {

class ViewerClientSocket final : public ccSocket, public ReplyLink {
public:
    void OnReceive(int error) override;

    // ReplyLink
    void DropStale(bool afterFailedTry) override;
    void Send(const std::string& command) override;
    std::string Reply(int timeoutSeconds) override;

    // Cuts `text` into lines at CR and forwards or queues them.
    void TakeText(std::string_view text);

    bool m_bForward = true;
};

} // namespace kavrin::adminui
