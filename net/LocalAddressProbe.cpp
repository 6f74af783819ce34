// A probe socket per call: bound, connected, closed.
#include "net/LocalAddressProbe.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/ccSocket.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <sys/socket.h>

namespace kavrin {

std::string ProbeLocalAddress(const std::string& localAddress, const std::string& host, unsigned port,
                              int timeoutSeconds, Dialog_with_Logfile_and_Trigger* log)
{
    ccSocket probe;
    probe.m_pLog = log;
    probe.m_nTimeout = timeoutSeconds;
    // A success leaves the last error as it was: the "address not
    // available" that counts is this address's own, not an earlier bind's.
    SetLastSocketError(0);
    if (!probe.Create(0, SOCK_STREAM, FD_ALL_EVENTS, localAddress.c_str())) {
        const int error = ccSocket::GetLastError();
        probe.Close();
        return FormatResourceMessage(TextId::LocalAddressNotBindable, SocketErrorText(error));
    }
    if (ccSocket::GetLastError() == WSAEADDRNOTAVAIL) {
        probe.Close();
        return FormatResourceMessage(TextId::LocalAddressAbsent);
    }
    std::string failure;
    try {
        if (!probe.OpenConnection(host, port) || !probe.IsConnected())
            failure = FormatResourceMessage(TextId::NoConnectionTo, host, port);
    } catch (const ccException& e) {
        failure = e.GetReason();
    }
    probe.Close();
    return failure;
}

} // namespace kavrin
