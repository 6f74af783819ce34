// The administrator's line socket: cutting at CR, forwarding the live log,
// and keeping only replies while a transfer runs.
#include "net/admin/ccSocket_Telnet.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/WinsockErrors.h"

#include <cctype>

namespace {

bool Letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// "%c" in the C locale, then ": ": "Www Mmm dd hh:mm:ss yyyy: ", the day
// padded with a blank.
bool StartsWithLogTimeStamp(std::string_view line)
{
    static constexpr std::string_view kShape = "aaa aaa _9 99:99:99 9999: ";
    if (line.size() < kShape.size())
        return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char want = kShape[i];
        const char c = line[i];
        const bool fits = want == 'a'   ? Letter(c)
                          : want == '9' ? Digit(c)
                          : want == '_' ? (c == ' ' || Digit(c))
                                        : c == want;
        if (!fits)
            return false;
    }
    return true;
}

} // namespace

bool ccSocket_Telnet::IsLogLine(std::string_view line)
{
    return (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") || StartsWithLogTimeStamp(line);
}

void ccSocket_Telnet::OnReceive(int /*error*/)
{
    thread_local std::string buffer(static_cast<std::size_t>(kavrin::admin::kReceiveBuffer), '\0');
    // A service that keeps sending gives the thread's other work its turn
    // after a few receives; the rest is announced again.
    for (int round = 0; round < 16 && !m_bClosed; ++round) {
        const int n = Receive(buffer.data(), kavrin::admin::kReceiveBuffer);
        if (n <= 0)
            return; // nothing more now, or the close notification follows
        const std::string_view received(buffer.data(), static_cast<std::size_t>(n));
        if (n == 1 && received[0] == 't' && m_pLog)
            m_pLog->Trigger(kavrin::CycleKind::WithFetch);
        m_sPartial.append(received.substr(0, received.find('\0')));
        for (std::string& line : kavrin::admin::TakeCrLines(m_sPartial))
            HandleLine(std::move(line));
        if (m_sPartial.size() > kMaxPartialLine) {
            BreakSession(FormatResourceMessage(TextId::AdminServiceLineTooLong, kMaxPartialLine));
            Close();
            return;
        }
    }
}

void ccSocket_Telnet::HandleLine(std::string line)
{
    if (m_bForward) {
        // A reply that comes when nobody waits for it (a late "OK" after a
        // request timed out) is no line of the live log.
        if (m_pLog && IsLogLine(line))
            m_pLog->WriteLogLine(line);
        return;
    }
    if (IsLogLine(line))
        return; // the live log is not shown while a transfer runs
    if (m_Lines.size() >= kMaxQueuedReplies) {
        BreakSession(FormatResourceMessage(TextId::AdminUnaskedReplies, kMaxQueuedReplies));
        Close();
        return;
    }
    m_nQueuedBytes += line.size();
    m_Lines.push_back(std::move(line));
}

std::string ccSocket_Telnet::Request(const std::string& command)
{
    // An aborted transfer sends nothing more: neither this request nor,
    // through the empty reply an aborted wait returns, a repetition of it.
    if (m_bAbort)
        throw ccException(FormatResourceMessage(TextId::AdminRequestAbandoned));
    while (!m_Lines.empty())
        (void)TakeLine(); // an answer to nothing this request asked
    if (TransmitLine(command) < 0)
        throw ccException(FormatResourceMessage(TextId::AdminRequestNotSent, kavrin::SocketErrorText(GetLastError())));
    std::string reply = ReceiveLine();
    if (m_bAbort)
        throw ccException(FormatResourceMessage(TextId::AdminRequestAbandoned));
    if (!reply.empty() && reply.back() == '\r')
        reply.pop_back();
    return reply;
}
