// An FTP server's bytes, as the FTP client reads them: the control
// connection's replies (single- and multi-line) through the logon sequence
// of a logon type and further commands, the address of a PASV reply, and
// a LIST reply's text cut into lines and read as a Unix long listing. The
// input is a digit 0 to 8 that picks the logon type, the control
// connection's bytes, then the byte 0x1E, then the listing.
#include "fuzz/support/ScriptedLines.h"
#include "net/ccSocket.h"
#include "net/ftp/FtpDataConnection.h"
#include "net/ftp/FtpListing.h"
#include "net/ftp/ccFtpClient.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

namespace {

using namespace kavrin;

// The control connection: the input's lines instead of a server's.
class ScriptedControl final : public ccSocket {
public:
    explicit ScriptedControl(std::string_view bytes) : m_lines(bytes) {}

    bool Create() override { return true; }
    bool OpenConnection(const std::string&, unsigned) override { return true; }
    std::string ReceiveLine() override { return m_lines.ReceiveLine(); }
    int TransmitLine(const std::string& line) override { return m_lines.TransmitLine(line); }
    void Close() override {}

    [[nodiscard]] bool AtEnd() const { return m_lines.AtEnd(); }

private:
    fuzz::ScriptedLines m_lines;
};

class ScriptedFtpClient final : public ccFtpClient {
public:
    explicit ScriptedFtpClient(std::string_view control) : m_control(control) {}
    bool ControlLeft() const { return !m_control.empty() || (m_made && !m_made->AtEnd()); }

protected:
    std::unique_ptr<ccSocket> MakeControlSocket() override
    {
        auto socket = std::make_unique<ScriptedControl>(m_control);
        m_made = socket.get();
        m_control = {};
        return socket;
    }

private:
    std::string_view m_control;
    const ScriptedControl* m_made = nullptr;
};

// A fixed "now" (2024-06-15 12:00 UTC): a listing's dates without a year
// are read against it.
constexpr std::time_t kNow = 1718452800;
constexpr int kMaxCommands = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int logonType = data[0] >= '0' && data[0] <= '8' ? data[0] - '0' : data[0] % 9;
    const std::string_view input = fuzz::Text(data + 1, size - 1);
    const std::size_t separator = input.find('\x1e');
    const std::string_view control = input.substr(0, separator);
    const std::string_view listing =
        separator == std::string_view::npos ? std::string_view() : input.substr(separator + 1);

    ScriptedFtpClient client(control);
    if (client.Logon("ftp.example", 21, "joe", "secret", "acct", "firewall.example", "fwuser", "fwpass", 21,
                     logonType)) {
        for (int i = 0; i < kMaxCommands && client.ControlLeft(); ++i) {
            if (!client.SendCommand("PASV") && client.ReplyClass() == 0)
                break;
            (void)ftp::ParsePassiveReply(client.Message());
        }
    }
    client.Logoff();

    for (const std::string& line : ftp::CutListingLines(listing))
        (void)ftp::ParseListingLine(line, kNow);
    return 0;
}
