// ccSocket: the plain line socket: LineSocketCore over the framework's
// asynchronous socket. It connects with a time limit (texts 69 and 70), and
// a receive error other than would-block closes it quietly; everything else
// a line socket does (lines, kept output, waits, trace) is the core's.
// It is also the base of the administration channel's listening, session
// and datagram sockets, which override its handlers and use m_pParent,
// m_Lines and m_sPartial directly. A handler that wants to delete a socket
// uses kavrin::DeleteSocketWhenIdle.
#pragma once

#include "net/LineSocketCore.h"
#include "platform/pump/AsyncSocket.h"

#include <string>

class ccSocket : public kavrin::AsyncSocket, public LineSocketCore {
public:
    ccSocket();
    ~ccSocket() override;

    // ccAbstractSocket
    bool Create() override;
    bool Create(unsigned port, int socketType, long eventMask, const char* localAddress) override;
    // True when connected; false when refused or aborted. Throws text 69
    // when the connect cannot start, 70 when no connection came in time.
    bool OpenConnection(const std::string& host, unsigned port) override;
    // Closes the handle unless the socket already counts as closed (the
    // peer closed it, or the connect failed): that one stays open until the
    // object goes. The framework calls it too, when a bind fails.
    void Close() override;

    // The framework's handlers.
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnOutOfBandData(int error) override;
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

    // A listening socket hears here that one of its sessions closed.
    virtual void OnChildClosed(ccSocket* child);
    // The framework reports a peer address.
    [[nodiscard]] virtual bool IsConnected();

    ccSocket* m_pParent = nullptr; // the listener that accepted it; not owned

protected:
    int ReceiveFromTransport(char* buffer, int length) override;
    [[nodiscard]] bool ShortReceiveTakesAll() const override { return true; }
    int SendToTransport(const char* data, int length) override;
    void CloseTransport() override;
    void PollReceive() override { OnReceive(0); }
    [[nodiscard]] kavrin::MessagePump& TransportPump() const override { return Pump(); }
};
