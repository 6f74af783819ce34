// ccSocket: the plain transport under the line socket core, its connect and
// its notifications.
#include "net/ccSocket.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "net/LineSocketTexts.h"
#include "platform/pump/WinsockErrors.h"

using namespace kavrin::linesocket;

ccSocket::ccSocket() : LineSocketCore(kavrin::kPlainLineRules) {}

ccSocket::~ccSocket()
{
    // The handle, if still open, is closed by the base.
}

bool ccSocket::Create()
{
    return kavrin::AsyncSocket::Create(0, SOCK_STREAM, kavrin::FD_ALL_EVENTS, nullptr);
}

bool ccSocket::Create(unsigned port, int socketType, long eventMask, const char* localAddress)
{
    return kavrin::AsyncSocket::Create(port, socketType, eventMask, localAddress);
}

bool ccSocket::OpenConnection(const std::string& host, unsigned port)
{
    BeginConnect();
    NoteConnectTarget(host, port);
    if (!Connect(host.c_str(), port) && GetLastError() != kavrin::WSAEWOULDBLOCK) {
        NoteConnectError(GetLastError());
        Fail(TextId::HostUnreachable);
    }
    return WaitForConnection();
}

void ccSocket::Close() { EndConnection(); }

void ccSocket::CloseTransport()
{
    if (!m_bClosed)
        kavrin::AsyncSocket::Close();
}

int ccSocket::ReceiveFromTransport(char* buffer, int length) { return Receive(buffer, length); }

int ccSocket::SendToTransport(const char* data, int length) { return Send(data, length); }

// ---- Notifications ------------------------------------------------------------

void ccSocket::OnReceive(int /*error*/)
{
    if (ReceiveAvailable())
        return;
    // 0 is the peer's orderly close; anything else is worth a line, since
    // the reads will only say that the connection is closed.
    if (const int error = GetLastError(); error != 0)
        LogLine(FormatResourceMessage(TextId::ReceiveFailed, kavrin::SocketErrorText(error)));
    Close();
}

void ccSocket::OnSend(int /*error*/) { OnReadyToSend(); }

void ccSocket::OnOutOfBandData(int /*error*/)
{
    if (m_pLog)
        m_pLog->WriteLogLine("On OutOfBandData\n");
}

void ccSocket::OnAccept(int /*error*/) {}

void ccSocket::OnConnect(int error)
{
    if (error != 0)
        NoteConnectError(error);
    m_bClosed = error != 0;
    m_bConnected = error == 0;
}

void ccSocket::OnClose(int /*error*/)
{
    m_bClosed = true;
    if (m_pParent)
        m_pParent->OnChildClosed(this); // last action: the parent may delete this socket
}

void ccSocket::OnChildClosed(ccSocket* /*child*/) {}

bool ccSocket::IsConnected()
{
    std::string address;
    unsigned port = 0;
    return m_hSocket != kInvalidSocket && GetPeerName(address, port);
}
