// AsyncSocket: a non-blocking IPv4 socket whose network events arrive as
// handler calls on the thread that made it, through that thread's
// MessagePump (the role of the framework's CAsyncSocket in the design).
// Results follow Winsock's conventions: bool or a byte count, -1 on error,
// the reason in GetLastError(). A handler may delete its socket only through
// MessagePump::DisposeWhenIdle (see DeleteSocketWhenIdle); the destructor
// closes a handle that is still open.
#pragma once

#include "platform/pump/MessagePump.h"
#include "platform/pump/SocketCalls.h"
#include "platform/pump/SocketEvents.h"

#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace kavrin {

class AsyncSocket : public PumpTarget {
public:
    static constexpr int kInvalidSocket = -1;

    AsyncSocket();
    ~AsyncSocket() override;
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Makes the socket, selects the events and binds it to the port and the
    // dotted local address (null: any). A failed bind closes it again
    // (through the virtual Close) and keeps the bind's error.
    bool Create(unsigned port = 0, int socketType = SOCK_STREAM, long events = FD_ALL_EVENTS,
                const char* localAddress = nullptr);
    bool Bind(unsigned port, const char* localAddress);
    bool AsyncSelect(long events = FD_ALL_EVENTS);

    // A dotted address as it is, a name by the system resolver (blocking;
    // WSAEINVAL when it does not resolve). Usually false with WSAEWOULDBLOCK:
    // the outcome arrives as OnConnect.
    virtual bool Connect(const char* host, unsigned port);
    bool Connect(const sockaddr_in& address);

    virtual int Receive(void* buffer, int length, int flags = 0);
    virtual int Send(const void* buffer, int length, int flags = 0);
    int ReceiveFrom(void* buffer, int length, sockaddr_in* from, int flags = 0);
    int SendTo(const void* buffer, int length, const sockaddr_in& to, int flags = 0);
    // Datagrams with their path (see sockcall::DatagramPath): the receive
    // reports where one came in once EnablePacketInfo is on, and an answer
    // can leave by that same way.
    bool EnablePacketInfo();
    int ReceiveFromWithPath(void* buffer, int length, sockcall::DatagramPath& path);
    int SendToVia(const void* buffer, int length, const sockaddr_in& to, const sockcall::DatagramPath& via);
    virtual void Close();

    bool Listen(int backlog = 5);
    // The new socket gets the connection and this socket's event mask.
    virtual bool Accept(AsyncSocket& connected, sockaddr_in* peer = nullptr);
    bool ShutDown(int how = SHUT_WR);

    bool GetPeerName(std::string& address, unsigned& port) const;
    bool GetSockName(std::string& address, unsigned& port) const;
    // FIONREAD (bytes waiting) is the one command needed.
    bool IOCtl(unsigned long command, unsigned long* argument);
    bool SetSockOpt(int option, const void* value, socklen_t length, int level = SOL_SOCKET);
    bool GetSockOpt(int option, void* value, socklen_t* length, int level = SOL_SOCKET) const;

    bool Attach(int fd, long events = FD_ALL_EVENTS);
    int Detach();

    static int GetLastError();

    [[nodiscard]] TargetId PumpId() const { return m_registration.Id(); }
    [[nodiscard]] MessagePump& Pump() const { return m_registration.Pump(); }

    int m_hSocket = kInvalidSocket;

protected:
    virtual void OnReceive(int error) { (void)error; }
    virtual void OnSend(int error) { (void)error; }
    virtual void OnOutOfBandData(int error) { (void)error; }
    virtual void OnAccept(int error) { (void)error; }
    virtual void OnConnect(int error) { (void)error; }
    virtual void OnClose(int error) { (void)error; }

    void OnNetworkEvent(long event, int error) override;

private:
    bool TakeHandle(int fd, MessagePump::SocketRole role);

    PumpRegistration m_registration;
    int m_socketType = SOCK_STREAM;
};

// Deletes a socket now or, while one of its handlers is running, as soon as
// the last one has returned. For sockets owned through a raw pointer that a
// handler wants to drop (a listener deleting a finished session).
template <typename T>
void DeleteSocketWhenIdle(std::unique_ptr<T> socket)
{
    if (!socket)
        return;
    const TargetId id = socket->PumpId();
    MessagePump& pump = socket->Pump();
    pump.DisposeWhenIdle(id, std::move(socket));
}

} // namespace kavrin
