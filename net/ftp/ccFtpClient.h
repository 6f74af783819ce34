// ccFtpClient: a small blocking FTP client (RFC 959). It logs on to a
// server, directly or through one of eight kinds of FTP firewall or proxy
// (logon types 0 to 8), transfers single files in binary mode in either
// direction over a passive or an active data connection, and lists a
// remote directory into file entries. Nothing in the service calls it; it is
// there for future users.
//
// The control connection is a line socket (ccSocket): its waits pump the
// thread's messages, as the design's blocking socket kept the thread's
// messages flowing. The data connection is used blocking, without pumping.
// Every wait ends after m_nTimeout seconds (300).
//
// Promises: operations report by their result and never throw. After a
// failure Message() holds the status text of the failed step or the
// server's last reply line, and Reason() says what went wrong underneath
// when there is more to say. A download goes to a temporary file beside the
// local one that replaces it only once the server confirmed the transfer,
// so a refused or broken download leaves the local file as it was; a data
// connection that fails part-way fails the transfer, whatever the server
// says afterwards. No command is sent that holds a line end of its own.
#pragma once

#include "net/ftp/ccFtpDirEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ccSocket;

namespace kavrin::ftp {
class FtpDataConnection;
}

class ccFtpClient {
public:
    ccFtpClient();
    virtual ~ccFtpClient();
    ccFtpClient(const ccFtpClient&) = delete;
    ccFtpClient& operator=(const ccFtpClient&) = delete;

    // Opens the control connection (to the server for type 0, to the
    // firewall for 1 to 8) and runs the logon sequence of the type.
    bool Logon(const std::string& host, unsigned port, const std::string& user, const std::string& password,
               const std::string& account, const std::string& firewallHost, const std::string& firewallUser,
               const std::string& firewallPassword, unsigned firewallPort, int logonType);
    // Sends QUIT without waiting for the answer and closes the connection.
    void Logoff();

    // One binary transfer: download (RETR) into the local file, else upload
    // (STOR) from it; over a passive or an active data connection.
    bool TransferFile(const std::string& remoteFile, const std::string& localFile, bool passive, bool download);
    // Lists the current remote directory (LIST over an active data
    // connection) and appends an entry for each listed file.
    bool ListRemoteDirectory(std::vector<ccFtpDirEntry>& entries);

    // Writes the command (unless empty) and reads the reply; true for a
    // completion (class 2). An empty command only reads a reply.
    bool SendCommand(const std::string& command);
    // Writes the command and its line end.
    bool WriteCommand(const std::string& command);
    // Reads one whole reply, single- or multi-line.
    bool ReadReply();
    // Reads one line of a reply into the message.
    bool ReadReplyLine();

    bool OpenControlChannel(const std::string& host, unsigned port);
    void CloseControlChannel();

    const std::string& Message() const { return m_strMessage; }
    const std::string& Reason() const { return m_strReason; }
    // The first digit of the last reply line that was not empty.
    int ReplyClass() const { return m_nReplyClass; }

    // A download larger than this fails (the local file stays as it was).
    static constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{4} << 30;

    int m_nTimeout = 300; // seconds, for every wait and for a whole reply
    std::uint64_t m_nMaxDownloadBytes = kMaxDownloadBytes;

protected:
    // The control connection's socket, not yet connected. A harness may put
    // a socket of its own here (fuzz/ftp_reply.cpp); the client itself
    // always makes a plain ccSocket.
    [[nodiscard]] virtual std::unique_ptr<ccSocket> MakeControlSocket();

private:
    void SetStatus(int textId);
    // Active mode: a data port on the control connection's own address,
    // announced with PORT.
    bool OpenActiveDataPort(kavrin::ftp::FtpDataConnection& data);
    // The final reply of a transfer or listing; when the data part failed,
    // the failure's status stays the message whatever the reply says.
    bool FinishDataCommand(bool dataFailed, int failureText);

    std::string m_strMessage;
    std::string m_strReason;
    std::unique_ptr<ccSocket> m_pControlSocket;
    int m_nReplyClass = 0;
};
