// ccSMTP_Server_Socket: one connection to the outgoing relay's listener, with
// its small SMTP dialogue (HELO, MAIL, RCPT, DATA, NOOP, QUIT). It greets on
// the first write notification, answers each command line with the relay's
// fixed replies and writes the text between DATA and "." into a new message
// of kind 1, which it hands to the queue (RelayQueue) when "." arrives.
//
// Promises: "250 OK" after "." only once the queue holds the message on
// disk; a failure there is answered "451" and leaves nothing behind. A
// session that ends before "." (peer gone, QUIT never came, a bound broken,
// the listener ends it) leaves no message and no file. What a peer sends is
// bounded: a line without CR LF, the recipients of one message, the time
// between its bytes (the listener's sweep); breaking a bound ends only this
// session, with a log line. An address with CR, LF, NUL or a blank is
// refused with 501; a message text larger than m_nMaxMessageBytes is
// refused with 552 at its ".", its partial file removed at once. Runs on its pump's thread; it never waits.
#pragma once

#include "mail/message/HeldMessages.h"
#include "net/ccSocket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class cMessage;

namespace kavrin {
class RelayQueue;
}

class ccSMTP_Server_Socket : public ccSocket {
public:
    // The dialogue's states, numbered as the design numbers them.
    enum State : int {
        WaitGreeting = 0, // nothing sent yet
        Ready = 1,        // MAIL expected
        WaitHelo = 2,     // greeting sent; HELO expected
        HaveSender = 3,   // MAIL accepted; RCPT expected
        HaveRecipient = 4,// at least one RCPT accepted; more RCPT or DATA
        InData = 5,       // message text is being received
    };

    // Recipients one message may name (the standard asks servers for 100).
    static constexpr std::size_t kMaxRecipients = 1000;
    // Longest address taken from MAIL or RCPT (the standard's path limit).
    static constexpr std::size_t kMaxAddress = 256;
    // Bytes of message text (line ends included) one DATA may bring.
    static constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{100} << 20;

    ccSMTP_Server_Socket();
    // An unfinished message is discarded with its file.
    ~ccSMTP_Server_Socket() override;

    // When bytes last came from the peer (or the session began), on the
    // pump's monotonic clock.
    [[nodiscard]] std::int64_t LastActivityMs() const { return m_nLastActivityMs; }
    // Ends the session from this side: the unfinished message is discarded,
    // the socket closed and the parent told (which may delete the session).
    void EndSession();

    kavrin::RelayQueue* m_pQueue = nullptr; // not owned; the listener's
    std::unique_ptr<cMessage> m_pMessage;   // the message of the open transaction
    int m_nState = WaitGreeting;
    // The text bound of this session (the listener's m_nMaxMessageBytes).
    std::uint64_t m_nMaxMessageBytes = kMaxMessageBytes;

protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;
    void OnConnect(int /*error*/) override {}
    void OnOutOfBandData(int /*error*/) override {}

private:
    // One received line with its line end; false when the session ended.
    bool HandleLine(const std::string& line);
    // One command line outside the data; false when the session ended.
    bool HandleCommand(const std::string& line);
    void AddDataLine(const std::string& line);
    void EndMessage();
    // The failure of one line: logged; an open transaction is given up.
    void Failed(const std::string& reason);
    void DiscardMessage();
    // The reply with its line end made CR LF; goes out whole (kept output).
    void SendReply(std::string_view reply);

    std::int64_t m_nLastActivityMs = 0;
    // The text of the open message failed: the rest up to "." is dropped,
    // and "." is answered with 451.
    bool m_bDiscardingData = false;
    bool m_bHasText = false; // at least one text line came after DATA
    // The text of the open message passed m_nMaxMessageBytes: its file is
    // gone, the rest up to "." is dropped, and "." is answered with 552.
    bool m_bTooLarge = false;
    std::uint64_t m_nDataBytes = 0; // of the open message's text so far
    bool m_bEnded = false;   // closed, by either side
    // m_pMessage's file is this session's until the queue has it.
    std::optional<kavrin::MessageHold> m_hold;
};
