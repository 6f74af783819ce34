// The FTP client's control connection and logon: opening and closing the
// connection, commands and replies (single- and multi-line), and the walk
// through the logon sequence of a type. Transfers and listings are in
// ccFtpClient_Transfer.cpp.
#include "net/ftp/ccFtpClient.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/ccSocket.h"
#include "net/ftp/FtpLogonSequences.h"
#include "res/TextIds.h"

#include <algorithm>
#include <chrono>

namespace {

// A multi-line reply longer than this is not a reply but a flood.
constexpr int kMaxReplyLines = 1000;

} // namespace

ccFtpClient::ccFtpClient() = default;

// Closes the connection without a QUIT; only Logoff sends one.
ccFtpClient::~ccFtpClient()
{
    CloseControlChannel();
}

// Status texts and server reply lines share m_strMessage, so the later one wins. Callers set a
// step's failure text before trying it, and a reply that arrives then replaces it.
void ccFtpClient::SetStatus(int textId)
{
    m_strMessage = FormatResourceMessage(textId);
}

std::unique_ptr<ccSocket> ccFtpClient::MakeControlSocket() { return std::make_unique<ccSocket>(); }

bool ccFtpClient::OpenControlChannel(const std::string& host, unsigned port)
{
    SetStatus(TextId::SocketCreateFailed);
    auto socket = MakeControlSocket();
    // The limit has to be in place before OpenConnection, whose wait it is meant to bound.
    socket->m_nTimeout = m_nTimeout;
    if (!socket->Create()) {
        m_strReason = FormatResourceMessage(TextId::FtpControlSocketFailed);
        return false;
    }
    SetStatus(TextId::ServerConnectFailed);
    try {
        if (!socket->OpenConnection(host, port)) {
            m_strReason = FormatResourceMessage(TextId::FtpConnectionRefused, host, port);
            return false;
        }
    } catch (const ccException& e) {
        m_strReason = e.GetReason();
        return false;
    }
    // The member takes the socket only once it is connected, so a failed attempt leaves
    // m_pControlSocket as it was.
    m_pControlSocket = std::move(socket);
    return true;
}

void ccFtpClient::CloseControlChannel()
{
    // The test lets Logoff and the destructor both come here; the second call finds nothing to
    // close.
    if (m_pControlSocket)
        m_pControlSocket->Close();
    m_pControlSocket.reset();
}

bool ccFtpClient::WriteCommand(const std::string& command)
{
    SetStatus(TextId::NetworkError);
    if (!m_pControlSocket) {
        m_strReason = FormatResourceMessage(TextId::FtpNotConnected);
        return false;
    }
    // A line end inside would let a name or password smuggle in a command.
    if (command.find_first_of("\r\n") != std::string::npos) {
        m_strReason = FormatResourceMessage(TextId::FtpCommandHoldsLineEnd);
        return false;
    }
    try {
        if (m_pControlSocket->TransmitLine(command + "\r\n") < 0) {
            m_strReason = FormatResourceMessage(TextId::FtpCommandNotSent);
            return false;
        }
    } catch (const ccException& e) {
        m_strReason = e.GetReason();
        return false;
    }
    return true;
}

bool ccFtpClient::ReadReplyLine()
{
    if (!m_pControlSocket) {
        SetStatus(TextId::NetworkError);
        m_strReason = FormatResourceMessage(TextId::FtpNotConnected);
        return false;
    }
    std::string line;
    try {
        line = m_pControlSocket->ReceiveLine();
    } catch (const ccException& e) {
        SetStatus(TextId::NetworkError);
        m_strReason = e.GetReason();
        return false;
    }
    // An empty string means a closed connection only before the line end is stripped: a blank line
    // from the server still carries its CR LF here and passes.
    if (line.empty()) {
        // The server closed the connection with nothing more to say.
        SetStatus(TextId::NetworkError);
        m_strReason = FormatResourceMessage(TextId::FtpServerClosedConnection);
        return false;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    m_strMessage = line;
    // "331 Password" gives '3' - '0' = 3. A blank line leaves the class of the line before it.
    // Text lines inside a multi-line reply change the class too, but the closing line repeats the
    // code and sets it right.
    if (!line.empty())
        m_nReplyClass = line.front() - '0';
    return true;
}

bool ccFtpClient::ReadReply()
{
    // The whole reply within the time limit, not each of its lines: a
    // server that trickles a line at a time does not stretch the wait.
    if (!m_pControlSocket)
        return ReadReplyLine();
    ccSocket& socket = *m_pControlSocket;
    const int perLine = socket.m_nTimeout;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_nTimeout);
    const auto nextLine = [&] {
        // Rounded up, so that 0.4 seconds left becomes a wait of 1 second and not 0; the whole
        // reply can therefore overrun its limit by a fraction of a second.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            SetStatus(TextId::NetworkError);
            m_strReason = FormatResourceMessage(TextId::FtpNoCompleteReply, m_nTimeout);
            return false;
        }
        // With a limit of 300 seconds and 120 already spent, the next line may take 180.
        socket.m_nTimeout = static_cast<int>(std::min<std::chrono::seconds::rep>(left.count(), perLine));
        const bool read = ReadReplyLine();
        // Puts the full limit back for later replies, but only while the member still holds a
        // socket, since the reference does not keep it alive.
        if (m_pControlSocket)
            socket.m_nTimeout = perLine;
        return read;
    };
    if (!nextLine())
        return false;
    // A bare "220" or "220 Ready" is complete in one line; "220-Welcome" opens a multi-line reply.
    if (m_strMessage.size() < 4 || m_strMessage[3] != '-')
        return true;
    // A multi-line reply ends with the line that repeats its code and a blank.
    const std::string code = m_strMessage.substr(0, 3);
    // Counting starts at 1 because the opening line has been read already.
    for (int lines = 1; lines < kMaxReplyLines; ++lines) {
        if (!nextLine())
            return false;
        // After "230-Hello", neither "230-More" nor "Notes" ends the reply, but "230 Done" does.
        // The size test keeps index 3 within the line.
        if (m_strMessage.size() > 3 && m_strMessage[3] == ' ' && m_strMessage.compare(0, 3, code) == 0)
            return true;
    }
    SetStatus(TextId::NetworkError);
    m_strReason = FormatResourceMessage(TextId::FtpReplyTooManyLines, kMaxReplyLines);
    return false;
}

// A reply of class 1 or 3 gives false even though it was read in full, so steps that expect one
// call WriteCommand and ReadReply themselves.
bool ccFtpClient::SendCommand(const std::string& command)
{
    if (!command.empty() && !WriteCommand(command))
        return false;
    return ReadReply() && m_nReplyClass == 2;
}

bool ccFtpClient::Logon(const std::string& host, unsigned port, const std::string& user, const std::string& password,
                        const std::string& account, const std::string& firewallHost, const std::string& firewallUser,
                        const std::string& firewallPassword, unsigned firewallPort, int logonType)
{
    using namespace kavrin::ftp;
    m_strReason.clear();
    const auto sequence = LogonSequence(logonType);
    if (sequence.empty()) {
        m_strReason = FormatResourceMessage(TextId::FtpNoSuchLogonType, logonType);
        return false;
    }
    // The port is named only when it is not FTP's standard 21, as in "host:2121". A firewall needs
    // it there, since the connection itself goes to the firewall's own port.
    const LogonNames names{user, password, account, firewallUser, firewallPassword,
                           port == 21 ? host : host + ":" + std::to_string(port)};
    const bool direct = logonType == 0;
    if (!OpenControlChannel(direct ? host : firewallHost, direct ? port : firewallPort))
        return false;
    // The greeting must be read before the first command, or each later reply would be taken for
    // the answer to the wrong command.
    if (!SendCommand("")) // the greeting
        return false;

    // Type 0 with a password: USER gets 331, so afterClass3 leads to step 2; PASS gets 230, so
    // afterClass2 is kLoggedOn and the logon is done. A failure leaves the connection open until
    // Logoff or the destructor closes it.
    for (std::size_t step = 1;;) {
        const LogonStep& current = sequence[step - 1];
        if (!WriteCommand(LogonCommandText(current.command, names)) || !ReadReply())
            return false;
        // Other classes are refusals or unexpected replies; the server's own line stays in
        // Message().
        if (m_nReplyClass != 2 && m_nReplyClass != 3)
            return false;
        const int next = m_nReplyClass == 2 ? current.afterClass2 : current.afterClass3;
        // Tested before the range check below, which would count 0 as a step backwards and fail
        // the logon.
        if (next == kLoggedOn)
            return true;
        // Requiring a later step each time bounds the loop by the length of the sequence, even if
        // a table row were wrong.
        if (next == kLogonFails || static_cast<std::size_t>(next) <= step || static_cast<std::size_t>(next) > sequence.size()) {
            SetStatus(TextId::LogonFailed);
            return false;
        }
        step = static_cast<std::size_t>(next);
    }
}

void ccFtpClient::Logoff()
{
    // Sent directly and not through WriteCommand, which would replace the last message with a
    // network error status. A failed send only changes the reason.
    if (m_pControlSocket) {
        try {
            (void)m_pControlSocket->TransmitLine("QUIT\r\n");
        } catch (const ccException& e) {
            m_strReason = e.GetReason(); // closed anyway
        }
    }
    CloseControlChannel();
}
