// ccAbstractSocket: the line interface through which protocol code talks to a
// plain (ccSocket) or an encrypted (ccSSLSocket) connection alike. Each
// operation has this one name on both sockets. Failures of the waiting
// operations travel as ccException with a finished text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Dialog_with_Logfile_and_Trigger;

class ccAbstractSocket {
public:
    virtual ~ccAbstractSocket() = default;

    // Stream socket on any local address and port 0, all notifications.
    virtual bool Create() = 0;
    // localAddress: dotted address to bind to, or nullptr for any.
    virtual bool Create(unsigned port, int socketType, long eventMask, const char* localAddress) = 0;
    // Host name or dotted address. The plain socket waits up to m_nTimeout
    // seconds for the connection; the TLS socket lets its first read wait.
    virtual bool OpenConnection(const std::string& host, unsigned port) = 0;
    // The next line of at least three characters (after leading blanks), line end included.
    virtual std::string ReceiveResponse() = 0;
    // The next complete line with its line end.
    virtual std::string ReceiveLine() = 0;
    // The same into `line`, whose buffer the socket may keep for a later
    // line: a reader of many lines then allocates none.
    virtual void ReceiveLineInto(std::string& line) { line = ReceiveLine(); }
    // Text as it arrived, for a reader of a mail's lines that takes them in
    // runs: the whole lines that are here (each with its line end), or a
    // piece of a longer line, or the rest the peer left at its close; at
    // least one line, waited for as ReceiveLine waits ("" where ReceiveLine
    // returns ""). The view is valid until the next call on the socket. The
    // reader passes the bytes it used to TakeText, up to a line's end before
    // it reads lines again; what it leaves comes again with the next
    // PeekText. Here: one line at a time, as ReceiveLineInto reads it.
    virtual std::string_view PeekText()
    {
        if (m_sPeekedText.empty())
            ReceiveLineInto(m_sPeekedText);
        return m_sPeekedText;
    }
    virtual void TakeText(std::size_t used) { m_sPeekedText.erase(0, used); }
    // From the first to the last byte of a mail's text (a POP3 RETR's
    // answer, an IMAP literal), CRs and LFs that form no CR LF are the
    // mail's content like any other byte: a socket that bounds a run of
    // them (see LineSocketCore) hands them on in pieces instead, and the
    // reader's own bound on the mail counts them. Off again, the socket's
    // bounds between mails hold. Here: no bound to lift.
    virtual void ReadingMessageText(bool reading) { (void)reading; }
    // Drops the lines already queued (the rest of a multi-line reply).
    virtual bool DiscardPending() = 0;
    // Bytes sent, or -1 on a socket error.
    [[nodiscard]] virtual int TransmitLine(const std::string& line) = 0;
    // A block of data (a mail's lines) sent like TransmitLine: taken whole
    // (its length comes back; what the network cannot take now waits in the
    // socket, see PendingOutput) or not at all (-1). A socket that keeps no
    // output needs nothing but TransmitLine.
    [[nodiscard]] virtual int TransmitData(std::string_view data) { return TransmitLine(std::string(data)); }
    // Bytes taken for sending that the network has not taken yet: what a
    // sender of a whole mail waits on before it hands over more.
    [[nodiscard]] virtual std::size_t PendingOutput() const { return 0; }
    virtual void Close() = 0;

    Dialog_with_Logfile_and_Trigger* m_pLog = nullptr; // not owned; may be null
    int m_nTimeout = 300;                              // seconds
    // The peer holds a whole mail and owes its reply to the end of the data:
    // that one reply is waited for even while the service stops, since
    // breaking off there would hand the mail over a second time later.
    bool m_bReplyOwedDespiteStop = false;

private:
    std::string m_sPeekedText; // PeekText's line, until TakeText used it
};

// ReadingMessageText for as long as it lives: set while a reader takes one
// mail's text, cleared however the reading ends.
class MessageTextReading {
public:
    explicit MessageTextReading(ccAbstractSocket& socket) : m_socket(socket) { m_socket.ReadingMessageText(true); }
    ~MessageTextReading() { m_socket.ReadingMessageText(false); }
    MessageTextReading(const MessageTextReading&) = delete;
    MessageTextReading& operator=(const MessageTextReading&) = delete;

private:
    ccAbstractSocket& m_socket;
};
