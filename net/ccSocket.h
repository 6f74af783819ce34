// ccSocket: the plain line socket. It connects with a time limit, cuts the
// received bytes into lines (each kept with its line end as received, NUL
// bytes turned into blanks), sends lines and raw buffers, and turns time-outs
// and unexpected closes into ccException with the string-table texts 68, 69,
// 70 and 99. Every wait pumps the thread's message pump, so the thread's
// other sockets keep being served; a wait returns as soon as what it waits
// for has arrived.
// Output a send could not take at once is kept (in order, up to a cap) and
// goes out on the next write notification: a long line never blocks the
// thread and is never cut short.
// It is also the base of the administration channel's listening, session
// and datagram sockets, which override its handlers and use m_pParent,
// m_Lines, m_Lock and m_sPartial directly. A handler that wants to delete
// a socket uses kavrin::DeleteSocketWhenIdle.
#pragma once

#include "net/KeptOutput.h"
#include "net/ccAbstractSocket.h"
#include "platform/pump/AsyncSocket.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

class ccSocket : public kavrin::AsyncSocket, public ccAbstractSocket {
public:
    // Output kept for later sending beyond this many bytes is refused.
    static constexpr std::size_t kMaxPendingOutput = kavrin::KeptOutput::kMaxBytes;

    ccSocket();
    ~ccSocket() override;

    // ccAbstractSocket
    bool Create() override;
    bool Create(unsigned port, int socketType, long eventMask, const char* localAddress) override;
    bool OpenConnection(const std::string& host, unsigned port) override { return ConnectAndWait(host, port); }
    std::string ReceiveResponse() override { return ReadResponse(); }
    std::string ReceiveLine() override { return ReadLine(); }
    bool DiscardPending() override { return DiscardLines(); }
    [[nodiscard]] int TransmitLine(const std::string& line) override { return SendLine(line); }
    void CloseConnection() override { Close(); }

    // The framework's slots.
    void Close() override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnOutOfBandData(int error) override;
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

    // The class's own operations.
    // One send call of the buffer; the caller repeats what did not go out.
    [[nodiscard]] virtual int SendRaw(const char* buffer, int length);
    // The whole line is taken: what the network does not take now is sent
    // on the next write notification. Returns the line's length, or -1.
    [[nodiscard]] virtual int SendLine(const std::string& line);
    virtual std::string ReadLine();
    virtual std::string ReadResponse();
    virtual std::string ReadAll();
    virtual bool ConnectAndWait(const std::string& host, unsigned port);
    virtual bool PumpMessages();
    virtual void LogLine(const std::string& text);
    [[nodiscard]] virtual bool HasLine();
    virtual void OnChildClosed(ccSocket* child);
    [[nodiscard]] virtual bool IsReadyToSend();
    virtual bool DiscardLines();
    [[nodiscard]] virtual bool IsConnected();

    void Abort() { m_bAbort = true; }

    // Bytes accepted by SendLine that the network has not taken yet.
    [[nodiscard]] std::size_t PendingOutput() const { return m_Output.Pending(); }

    bool m_bDataArrived = false;
    bool m_bWaiting = false;
    ccSocket* m_pParent = nullptr; // not owned
    bool m_bReadyToSend = true;
    bool m_bAbort = false;
    std::deque<std::string> m_Lines; // guarded by m_Lock
    bool m_bConnected = false;
    bool m_bClosed = false;
    std::recursive_mutex m_Lock; // a critical section: re-entrant on its thread
    std::string m_sPartial;

protected:
    // One waiting pass: up to 100 ms for the next event, then pump.
    void WaitPass();
    // Sends as much kept output as the network takes now.
    void FlushOutput();
    void CutLines(std::string_view chunk);
    void TraceReceived(const std::string& line);
    // Removes the oldest queued line; reading resumes once the queue drained.
    std::string TakeLine();
    void ResumeReceiveIfDrained();

    // Bytes of the lines in m_Lines; a subclass that takes lines out of
    // m_Lines itself must use TakeLine so that reading resumes.
    std::size_t m_nQueuedBytes = 0;
    bool m_bReceiveHeld = false;

private:
    kavrin::KeptOutput m_Output;
};
