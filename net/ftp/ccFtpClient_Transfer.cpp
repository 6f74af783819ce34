// The FTP client's data commands: one binary transfer (RETR or STOR) over a
// passive or an active data connection, and the directory listing (LIST).
// A download is written to a temporary file beside the local one and put
// in its place only after the server's final reply confirmed it; a data
// connection that failed part-way fails the command even when the server
// then reports success (it may have stored a truncated file).
#include "net/ftp/ccFtpClient.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "net/ccSocket.h"
#include "net/ftp/FtpDataConnection.h"
#include "net/ftp/FtpListing.h"
#include "res/TextIds.h"

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <cerrno>
#include <ctime>
#include <optional>

using kavrin::ftp::FtpDataConnection;

namespace {

constexpr std::size_t kBlockSize = 4096;
// A listing beyond this is refused rather than held in memory.
constexpr std::size_t kMaxListing = 16u << 20;

} // namespace

bool ccFtpClient::OpenActiveDataPort(FtpDataConnection& data)
{
    SetStatus(TextId::NetworkError);
    std::string local;
    std::string server;
    unsigned ignored = 0;
    if (!m_pControlSocket || !m_pControlSocket->GetSockName(local, ignored)
        || !m_pControlSocket->GetPeerName(server, ignored)) {
        m_strReason = FormatResourceMessage(TextId::FtpControlAddressesUnknown);
        return false;
    }
    unsigned port = 0;
    if (!data.Listen(local, server, port)) {
        m_strReason = data.Failure();
        return false;
    }
    return SendCommand("PORT " + kavrin::ftp::PortArgument(local, port));
}

bool ccFtpClient::FinishDataCommand(bool dataFailed, int failureText)
{
    // The server's final word keeps the control connection in step.
    const bool confirmed = SendCommand("");
    if (dataFailed) {
        SetStatus(failureText);
        return false;
    }
    return confirmed;
}

bool ccFtpClient::TransferFile(const std::string& remoteFile, const std::string& localFile, bool passive,
                               bool download)
{
    m_strReason.clear();
    std::optional<kavrin::AtomicFile> target;
    kavrin::UniqueFd source;
    try {
        if (download)
            target.emplace(localFile);
        else if (!(source = kavrin::UniqueFd(::open(localFile.c_str(), O_RDONLY | O_CLOEXEC))))
            throw ccException(kavrin::FileErrorText(localFile, errno));
    } catch (const ccException& e) {
        SetStatus(TextId::LocalFileOpenFailed);
        m_strReason = e.GetReason();
        return false;
    }

    if (!SendCommand("TYPE I"))
        return false;
    FtpDataConnection data(m_nTimeout);
    std::optional<kavrin::ftp::DataAddress> serverPort;
    if (passive) {
        if (!SendCommand("PASV"))
            return false;
        serverPort = kavrin::ftp::ParsePassiveReply(m_strMessage);
        if (!serverPort) {
            m_strReason = FormatResourceMessage(TextId::FtpNoPassiveAddress);
            return false;
        }
        // Only the port is taken from the reply: the data goes to the
        // server the control connection talks to, never to a host the
        // reply names (a hostile server could send it to a third machine).
        unsigned ignored = 0;
        if (!m_pControlSocket || !m_pControlSocket->GetPeerName(serverPort->host, ignored)) {
            SetStatus(TextId::NetworkError);
            m_strReason = FormatResourceMessage(TextId::FtpControlPeerUnknown);
            return false;
        }
    } else if (!OpenActiveDataPort(data)) {
        return false;
    }
    if (!WriteCommand((download ? "RETR " : "STOR ") + remoteFile))
        return false;
    // A connect that fails shows in the reply, or at the latest in the copy.
    const bool connected = !passive || data.Connect(serverPort->host, serverPort->port);
    if (!ReadReply() || m_nReplyClass != 1)
        return false;
    if (!connected || (!passive && !data.Accept())) {
        m_strReason = data.Failure();
        return FinishDataCommand(true, TextId::NetworkError);
    }

    bool dataFailed = false;
    int failureText = TextId::NetworkError;
    std::array<char, kBlockSize> block;
    std::uint64_t received = 0;
    try {
        for (;;) {
            if (download) {
                const int n = data.Receive(block.data(), block.size());
                if (n == 0)
                    break;
                if (n < 0) {
                    dataFailed = true;
                    break;
                }
                received += static_cast<std::uint64_t>(n);
                if (received > m_nMaxDownloadBytes)
                    throw ccException(FormatResourceMessage(TextId::FtpDownloadTooLarge, m_nMaxDownloadBytes));
                target->Write(std::string_view(block.data(), static_cast<std::size_t>(n)));
            } else {
                const std::size_t n = kavrin::ReadSome(source.Get(), block.data(), block.size(), localFile);
                if (n == 0)
                    break;
                if (!data.SendAll(block.data(), n)) {
                    dataFailed = true;
                    break;
                }
            }
        }
        if (dataFailed)
            m_strReason = data.Failure();
    } catch (const ccException& e) {
        dataFailed = true;
        failureText = TextId::FileError;
        m_strReason = e.GetReason();
    }
    // A failed upload ends with a reset, so the server sees a broken
    // transfer and not the end of the file.
    dataFailed ? data.Abort() : data.Close();
    source.Reset();
    if (!FinishDataCommand(dataFailed, failureText))
        return false;
    if (download) {
        try {
            target->Commit();
        } catch (const ccException& e) {
            SetStatus(TextId::FileError);
            m_strReason = e.GetReason();
            return false;
        }
    }
    return true;
}

bool ccFtpClient::ListRemoteDirectory(std::vector<ccFtpDirEntry>& entries)
{
    m_strReason.clear();
    FtpDataConnection data(m_nTimeout);
    if (!OpenActiveDataPort(data) || !WriteCommand("LIST"))
        return false;
    if (!ReadReply() || m_nReplyClass != 1)
        return false;
    if (!data.Accept()) {
        m_strReason = data.Failure();
        return FinishDataCommand(true, TextId::NetworkError);
    }
    std::string listing;
    std::array<char, kBlockSize> block;
    bool dataFailed = false;
    int failureText = TextId::NetworkError;
    for (;;) {
        const int n = data.Receive(block.data(), block.size());
        if (n == 0)
            break;
        if (n < 0) {
            dataFailed = true;
            m_strReason = data.Failure();
            break;
        }
        if (listing.size() + static_cast<std::size_t>(n) > kMaxListing) {
            dataFailed = true;
            failureText = TextId::FileError;
            m_strReason = FormatResourceMessage(TextId::FtpListingTooLarge, kMaxListing);
            break;
        }
        listing.append(block.data(), static_cast<std::size_t>(n));
    }
    dataFailed ? data.Abort() : data.Close();
    if (!FinishDataCommand(dataFailed, failureText))
        return false;
    const std::time_t now = std::time(nullptr);
    for (const std::string& line : kavrin::ftp::CutListingLines(listing))
        if (auto entry = kavrin::ftp::ParseListingLine(line, now))
            entries.push_back(std::move(*entry));
    return true;
}
