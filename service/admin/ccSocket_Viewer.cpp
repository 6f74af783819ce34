// One administrator's session: commands, configuration pieces, text lines.
#include "service/admin/ccSocket_Viewer.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/ccException.h"
#include "core/config/ConfigTransfer.h"
#include "core/config/class_with_saveload_config.h"
#include "net/admin/AdminProtocol.h"
#include "platform/pump/Clock.h"
#include "platform/pump/WinsockErrors.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

using namespace kavrin::admin;

// A peer that keeps sending gives other sockets their turn after this many
// receive calls; the rest is announced again.
constexpr int kCommandsPerNotification = 16;

// A reply is one line: a line end inside the text would end it early.
std::string OneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

} // namespace

ccSocket_Viewer::ccSocket_Viewer(kavrin::CycleTrigger& cycles, class_with_saveload_config& store,
                                 kavrin::PeerLogBudget& logBudget)
    : m_cycles(cycles), m_store(store), m_logBudget(logBudget)
{
}

void ccSocket_Viewer::End(const std::string& reason)
{
    Dialog_with_Logfile_and_Trigger* const log = m_pLog;
    ccSocket* const listener = m_pParent;
    kavrin::PeerLogBudget& budget = m_logBudget;
    const std::string peer = m_strPeer;
    Close();
    if (listener)
        listener->OnChildClosed(this); // this session may be gone from here on
    // A peer can make its session end as often as it reconnects: the line
    // counts against its address's budget.
    if (log && !reason.empty())
        budget.Write(*log, peer, reason, kavrin::NowMs());
}

void ccSocket_Viewer::OnReceive(int /*error*/)
{
    // Shared by every session of the thread; each command is copied out
    // before it is handled, since handling it may pump other sessions. Not
    // cleared: only the pages a command is written to take memory.
    thread_local const auto buffer = std::make_unique_for_overwrite<char[]>(kReceiveBuffer);
    for (int i = 0; i < kCommandsPerNotification; ++i) {
        const int n = Receive(buffer.get(), kReceiveBuffer);
        if (n <= 0)
            return; // nothing more now, or the close notification follows
        m_heardMs = kavrin::NowMs();
        const std::string received(buffer.get(), static_cast<std::size_t>(n));
        std::string failure;
        try {
            if (!Handle(received))
                return;
            continue;
        } catch (const ccException& e) {
            failure = e.Reason;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        End(FormatResourceMessage(TextId::AdminSessionEnded, m_strPeer, failure));
        return;
    }
}

bool ccSocket_Viewer::Handle(std::string_view received)
{
    // The command text ends at a NUL byte; the decisions count every byte.
    const std::string_view text = received.substr(0, received.find('\0'));
    const std::size_t n = received.size();
    if (n == 1 && (received[0] == 't' || received[0] == 'v')) {
        m_cycles.RequestCycle(received[0] == 'v' ? kavrin::CycleKind::DeliverOnly : kavrin::CycleKind::WithFetch);
        return true;
    }
    if (n == 1 && received[0] == 'l')
        return true;
    if (n == 5 && received[0] == 'd') {
        Download(ParsePieceIndex(received.substr(1, 3)));
        return true;
    }
    if (n >= 4 && received[0] == 'u') {
        Upload(ParsePieceIndex(received.substr(1, 3)), text.size() > 4 ? std::string(text.substr(4)) : std::string());
        return true;
    }
    return Text(text);
}

void ccSocket_Viewer::Download(std::optional<int> index)
{
    if (index == kPrepareDownload) {
        Reply("OK\r");
        m_store.SaveConfig();
        m_download = m_store.ConfigLines;
    } else if (index == kPieceCount) {
        Reply(FormatComposed("%0.3d\r", static_cast<int>(m_download.size())));
    } else if (index && static_cast<std::size_t>(*index) < m_download.size()) {
        std::string piece = m_download[static_cast<std::size_t>(*index)];
        AppendCheckSuffix(piece);
        Reply(piece + "\r");
    } else {
        Reply("...\r");
    }
}

void ccSocket_Viewer::Upload(std::optional<int> index, std::string payload)
{
    if (!index) {
        Reply("NAK\r");
    } else if (*index == kStartUpload) {
        m_upload.clear();
        Reply("OK\r");
    } else if (*index == kCheckUpload) {
        const bool whole = std::none_of(m_upload.begin(), m_upload.end(), [](const std::string& p) { return p.empty(); });
        Reply(whole ? "OK\r" : "NAK\r");
    } else if (*index == kFinishUpload) {
        m_store.ConfigLines = m_upload;
        // Applied now, or parked while a cycle runs. A text that was not
        // read whole, or that the registry would not keep, is not in force:
        // the administrator is told so, and why, in the log's words.
        if (m_store.LoadConfig())
            Reply("OK\r");
        else
            Reply(m_store.LoadRefusal.empty() ? "NAK\r" : "NAK " + OneLine(m_store.LoadRefusal) + "\r");
    } else {
        if (!payload.empty() && payload.back() == '\r')
            payload.pop_back();
        // A piece is at most 200 bytes: longer ones are refused, so an
        // upload never holds more than the text it can carry.
        if (!VerifyCheckSuffix(payload) || payload.size() > kConfigPieceLength) {
            Reply("NAK\r");
            return;
        }
        const auto at = static_cast<std::size_t>(*index);
        if (m_upload.size() <= at)
            m_upload.resize(at + 1); // pieces skipped over stay empty
        m_upload[at] = std::move(payload);
        Reply("OK\r");
    }
}

bool ccSocket_Viewer::Text(std::string_view text)
{
    m_sPartial.append(text);
    for (const std::string& line : TakeCrLines(m_sPartial)) {
        // What one address, and all together, may put into the log is
        // bounded, however many connections they open.
        if (m_pLog)
            m_logBudget.Write(*m_pLog, m_strPeer, line, kavrin::NowMs());
    }
    if (m_sPartial.size() <= kMaxPartialText)
        return true;
    m_sPartial.clear();
    End(FormatResourceMessage(TextId::AdminLineTooLong, m_strPeer, kMaxPartialText));
    return false;
}

int ccSocket_Viewer::SendToTransport(const char* data, int length)
{
    if (!m_pOutput)
        return ccSocket::SendToTransport(data, length);
    if (!m_pOutput->Send(m_outputId, std::string_view(data, static_cast<std::size_t>(length)))) {
        kavrin::SetLastSocketError(kavrin::WSAENOTCONN);
        return -1;
    }
    return length;
}

void ccSocket_Viewer::Reply(const std::string& text)
{
    if (TransmitLine(text) < 0) // a closed session throws
        throw ccException(FormatResourceMessage(TextId::AdminReplyNotSent, kavrin::SocketErrorText(GetLastError())));
}
