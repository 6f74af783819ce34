// CAsyncSocketExLayer: one link of a socket's layer chain. Operations travel
// down the chain (a layer that overrides nothing passes them to the layer
// below, the bottom layer to the socket handle); network events travel up
// (the bottom layer receives them from the socket core, the top layer hands
// them to the owning socket, filtered by the owner's event mask). Each layer
// keeps a small connection state that decides which events it accepts, keeps
// the first event error for good, and tells its owner of state changes and
// layer-specific news through OnLayerNotify.
// The owner constructs, attaches and deletes layers; all of it runs on the
// owner's thread and follows the Winsock conventions (bool or byte count plus
// the thread's last error).
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

class CAsyncSocketEx;

class CAsyncSocketExLayer {
    friend class CAsyncSocketEx;

public:
    // Layer states (GetLayerStatus).
    static constexpr int kNone = 0;
    static constexpr int kUnconnected = 1;
    static constexpr int kConnecting = 2;
    static constexpr int kListening = 3;
    static constexpr int kConnected = 4;
    static constexpr int kClosed = 5;
    static constexpr int kAborted = 6;

    // Owner notification types (OnLayerNotify).
    static constexpr int kLayerStatusChanged = 0; // parameter 1 new state, 2 old state
    static constexpr int kLayerSpecific = 1;      // parameter 1 a code, 2 its value

    CAsyncSocketExLayer() = default;
    virtual ~CAsyncSocketExLayer() = default;
    CAsyncSocketExLayer(const CAsyncSocketExLayer&) = delete;
    CAsyncSocketExLayer& operator=(const CAsyncSocketExLayer&) = delete;

    int GetLayerStatus() const { return m_nLayerStatus; }
    CAsyncSocketEx* GetOwner() const { return m_pOwner; }
    CAsyncSocketExLayer* GetLowerLayer() const { return m_pLowerLayer; }
    CAsyncSocketExLayer* GetUpperLayer() const { return m_pUpperLayer; }

    // Appends newLayer below the lowest layer of this chain; returns it.
    CAsyncSocketExLayer* AppendLayer(CAsyncSocketExLayer* newLayer, CAsyncSocketEx* owner);

    // Entry of network events and posted layer events (from the socket core).
    void DispatchEvent(long event, int error);

protected:
    // Events, from the layer below or the socket core. By default each goes
    // to the layer above, or at the top to the owner when its mask holds it.
    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);

    // Operations, from the layer above or the owner. By default each calls
    // its Lower... helper, so a layer that overrides nothing is transparent.
    virtual bool Accept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length);
    virtual void Close();
    virtual bool Connect(const sockaddr* address, socklen_t length);
    virtual bool Connect(const char* host, unsigned port);
    virtual bool Create(unsigned port, int socketType, long eventMask, const char* address);
    virtual bool GetPeerName(std::string& address, unsigned& port);
    virtual bool GetPeerName(sockaddr* address, socklen_t* length);
    virtual bool Listen(int backlog);
    virtual int Receive(void* buffer, int length, int flags);
    virtual int Send(const void* buffer, int length, int flags);
    virtual bool ShutDown(int how);

    // The way down: the lower neighbour's operation, or the socket handle at
    // the bottom of the chain.
    bool LowerAccept(CAsyncSocketEx& newSocket, sockaddr* address, socklen_t* length);
    void LowerClose();
    bool LowerConnect(const sockaddr* address, socklen_t length);
    bool LowerConnect(const char* host, unsigned port);
    bool LowerCreate(unsigned port, int socketType, long eventMask, const char* address);
    bool LowerGetPeerName(std::string& address, unsigned& port);
    bool LowerGetPeerName(sockaddr* address, socklen_t* length);
    bool LowerListen(int backlog);
    int LowerReceive(void* buffer, int length, int flags);
    int LowerSend(const void* buffer, int length, int flags);
    bool LowerShutDown(int how);

    // Queues an event for later delivery on this thread: to this layer's own
    // handler (passUp false) or to the layer above / the owner (passUp true).
    bool PostLayerEvent(long event, int error, bool passUp);
    // Stores the state and tells the owner when it changed.
    void SetLayerStatus(int state);
    // The owner's OnLayerNotify; the thread's last error survives the call.
    int NotifyOwner(int type, intptr_t parameter1, intptr_t parameter2);

    CAsyncSocketEx* m_pOwner = nullptr;
    int m_nLayerStatus = kNone;
    int m_nPendingError = 0; // first event error; blocks every later event
    CAsyncSocketExLayer* m_pLowerLayer = nullptr;
    CAsyncSocketExLayer* m_pUpperLayer = nullptr;

private:
    // Checks shared by LowerSend, LowerReceive and LowerShutDown; false with
    // the last error set when no data may move.
    bool CanTransfer() const;
    // The owner's matching handler when its mask holds the event.
    void PassToOwner(long event, int error);
};
