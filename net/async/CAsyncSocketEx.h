// CAsyncSocketEx: a non-blocking IPv4 socket whose network events arrive as
// handler calls on the thread that made it, through that thread's message
// pump, and which may carry a chain of layers (CAsyncSocketExLayer) between
// its owner and the network. With layers, operations enter the chain at the
// top layer and network events enter it at the bottom layer; events the top
// layer passes on reach the owner's handlers only when the owner's event
// mask holds them.
//
// Results follow Winsock's conventions: bool or a byte count (-1 on error)
// with the thread's last socket error (GetLastError). Events posted by
// layers or by PostSocketEvent name the socket by pump id, never by pointer:
// once the socket is closed or gone they are dropped. Sockets belong to the
// thread that made them; a handler deletes its own socket only through
// MessagePump::DisposeWhenIdle.
#pragma once

#include "platform/pump/MessagePump.h"
#include "platform/pump/SocketEvents.h"

#include <cstdint>
#include <memory>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

class CAsyncSocketExLayer;

class CAsyncSocketEx : public kavrin::PumpTarget {
    friend class CAsyncSocketExLayer;

public:
    static constexpr int kInvalidSocket = -1;
    // A synthetic read event, delivered to OnReceive.
    static constexpr long FD_FORCEREAD = 0x8000;

    CAsyncSocketEx();
    ~CAsyncSocketEx() override;
    CAsyncSocketEx(const CAsyncSocketEx&) = delete;
    CAsyncSocketEx& operator=(const CAsyncSocketEx&) = delete;

    // A stream (or datagram) socket with the event mask, bound to the port
    // and the dotted local address (null: any). Fails with WSAEALREADY when
    // the socket already has a handle; a failure after the handle was made
    // closes it again.
    bool Create(unsigned port = 0, int socketType = SOCK_STREAM, long eventMask = kavrin::FD_ALL_EVENTS,
                const char* localAddress = nullptr);
    // A text that is not a dotted address fails with WSAEINVAL.
    bool Bind(unsigned port, const char* localAddress);
    bool Bind(const sockaddr* address, socklen_t length);

    // A dotted address connects at once; a host name is looked up on another
    // thread (true with WSAEWOULDBLOCK; the outcome arrives as OnConnect).
    // Through a layer chain the bottom resolves names itself, blocking.
    virtual bool Connect(const char* host, unsigned port);
    virtual bool Connect(const sockaddr* address, socklen_t length);
    virtual int Receive(void* buffer, int length, int flags = 0);
    virtual int Send(const void* buffer, int length, int flags = 0);
    // Gives up handle, chain and a pending look-up; the socket may be
    // created again.
    virtual void Close();

    bool Listen(int backlog = 5);
    virtual bool Accept(CAsyncSocketEx& newSocket, sockaddr* address = nullptr, socklen_t* length = nullptr);
    bool ShutDown(int how = SHUT_WR);

    bool GetPeerName(std::string& address, unsigned& port);
    bool GetPeerName(sockaddr* address, socklen_t* length);
    bool GetSockName(std::string& address, unsigned& port) const;
    bool GetSockName(sockaddr* address, socklen_t* length) const;
    bool GetSockOpt(int option, void* value, socklen_t* length, int level = SOL_SOCKET) const;
    bool SetSockOpt(int option, const void* value, socklen_t length, int level = SOL_SOCKET);

    bool Attach(int handle, long eventMask = kavrin::FD_ALL_EVENTS);
    int Detach();
    bool AsyncSelect(long eventMask = kavrin::FD_ALL_EVENTS);
    // Delivers a synthetic event later, through the pump.
    bool PostSocketEvent(long event);

    // Only before Create: the first layer becomes the top, each further one
    // the new bottom.
    bool AttachLayer(CAsyncSocketExLayer* layer);
    void DetachAllLayers();

    int GetSocketHandle() const { return m_hSocket; }
    static int GetLastError();
    kavrin::TargetId PumpId() const { return m_Registration.Id(); }
    kavrin::MessagePump& Pump() const { return m_Registration.Pump(); }

protected:
    virtual void OnAccept(int nErrorCode) { (void)nErrorCode; }
    virtual void OnClose(int nErrorCode) { (void)nErrorCode; }
    virtual void OnConnect(int nErrorCode) { (void)nErrorCode; }
    virtual void OnReceive(int nErrorCode) { (void)nErrorCode; }
    virtual void OnSend(int nErrorCode) { (void)nErrorCode; }
    // type 0: a layer's state changed (parameter 1 new, 2 old); type 1: news
    // of the layer's own kind. The answer goes back to the layer.
    virtual int OnLayerNotify(CAsyncSocketExLayer* layer, int type, intptr_t parameter1, intptr_t parameter2);

    void OnNetworkEvent(long event, int error) override;
    void OnPostedMessage(const kavrin::PostedMessage& message) override;

    int m_hSocket = kInvalidSocket;
    long m_lEvents = 0;
    CAsyncSocketExLayer* m_pTopLayer = nullptr;
    CAsyncSocketExLayer* m_pBottomLayer = nullptr;

private:
    struct PendingLookup;

    // Starts watching a new handle.
    void TakeHandle(int handle, int socketType);
    // Accepts a connection on this object's own handle into newSocket: the
    // bottom of the chain, for the socket itself or its lowest layer.
    bool AcceptOnHandle(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length);
    // The owner's handler for one event (mask already checked).
    void DeliverToHandler(long event, int error);
    // Drops a read event when nothing is waiting and no error came with it.
    bool ReadEventWanted(int& error) const;
    // Posting to the pump, for the socket itself (layer 0) or a layer.
    bool PostEvent(const CAsyncSocketExLayer* layer, long event, int error);
    int LayerOrdinal(const CAsyncSocketExLayer* layer) const;
    CAsyncSocketExLayer* LayerAt(int ordinal) const;
    void LookupDone(std::uint64_t serial, bool found, in_addr address, int error);
    void CancelLookup();

    kavrin::PumpRegistration m_Registration;
    int m_nSocketType = SOCK_STREAM;
    // Changes whenever the chain is formed or forgotten, so a posted layer
    // event never reaches a chain that replaced the one it was meant for.
    std::uint32_t m_nChainGeneration = 1;
    // The pending host look-up (Connect by name without layers).
    std::shared_ptr<PendingLookup> m_pLookup;
    unsigned m_nLookupPort = 0;
};
