// CKavrinAdminDlg: the server list, the live log, the cycle and configure
// buttons, and the configuration editing of the selected service.
#include "admin/dialog/CKavrinAdminDlg.h"

#include "admin/app/CAboutDlg.h"
#include "admin/dialog/AdminTexts.h"
#include "admin/dialog/Dia_Communication_Progress.h"
#include "configui/logic/ConnectionRules.h"
#include "configui/logic/SheetStorage.h"
#include "configui/logic/UiTexts.h"
#include "configui/sheet/ConfigSheet.h"
#include "admin/dialog/LocalRegistryAccess.h"
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/config/ConfigText.h"
#include "core/config/ConfigTransfer.h"
#include "net/admin/AdminProtocol.h"
#include "net/admin/ConfigTransferClient.h"
#include "platform/control/ControlSocket.h"
#include "platform/pump/AsyncSocket.h"
#include "platform/pump/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/signalsafe/LogSafeText.h"
#include "res/TextIds.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::adminui {
namespace {

constexpr int kSlowRefreshMs = 2250;
constexpr int kFastRefreshMs = 250;
constexpr int kCycleNow = 128;

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

// Marks a wait in progress: list and buttons locked, and sockets retired
// meanwhile are freed when the outermost wait is over.
class CKavrinAdminDlg::Busy {
public:
    explicit Busy(CKavrinAdminDlg& dialog) : m_dialog(dialog)
    {
        ++m_dialog.m_busy;
        m_dialog.UpdateButtons();
    }
    ~Busy()
    {
        if (--m_dialog.m_busy == 0) {
            for (auto& socket : m_dialog.m_retired)
                DeleteSocketWhenIdle(std::move(socket));
            m_dialog.m_retired.clear();
        }
        m_dialog.UpdateButtons();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    CKavrinAdminDlg& m_dialog;
};

CKavrinAdminDlg::CKavrinAdminDlg(Options options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_options(std::move(options)),
      m_btnStart(new QPushButton(QString::fromUtf8(texts::kStartButton), this)),
      m_btnConfigure(new QPushButton(QString::fromUtf8(texts::kConfigureButton), this)),
      m_ServerList(new QListWidget(this)),
      m_LogView(new CHistoryEdit(this)),
      m_btnExit(new QPushButton(QString::fromUtf8(texts::kExitButton), this))
{
    if (!m_options.seams) {
        m_ownSeams = std::make_unique<configui::DesktopSeams>();
        m_options.seams = m_ownSeams.get();
    }
    setWindowTitle(QString::fromUtf8(texts::kMainCaption));
    m_bTrace = false;

    m_ServerList->setSortingEnabled(true);
    m_ServerList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Four entries in view at the desktop's font size, and never less
    // than the 70 pixels the list has at the usual size; the log keeps a
    // few lines in view at the window's smallest.
    const int rows = m_ServerList->fontMetrics().height() + 2 * m_ServerList->spacing() + 2;
    m_ServerList->setFixedHeight(std::max(70, 4 * rows + 2 * m_ServerList->frameWidth()));
    m_LogView->setMinimumHeight(4 * m_LogView->fontMetrics().lineSpacing() + 2 * m_LogView->frameWidth());
    // A button beside "Server &Konfigurieren", so its key is I, not K.
    auto* about = new QPushButton(Q(FormatResourceMessage(TextId::AdminAboutButton)), this);
    m_btnExit->setDefault(true);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QString::fromUtf8(texts::kServersLabel), this));
    left->addWidget(m_ServerList);
    auto* right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(m_btnConfigure);
    right->addWidget(m_btnStart);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 3);
    top->addLayout(right, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(about);
    bottom->addStretch();
    bottom->addWidget(m_btnExit);
    bottom->addStretch();
    bottom->addSpacing(about->sizeHint().width());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_LogView, 1);
    layout->addLayout(bottom);
    // 450 x 250 at the least, and never less than the buttons' texts need.
    setMinimumSize(layout->minimumSize().expandedTo(QSize(450, 250)));
    resize(720, 420);

    connect(m_ServerList, &QListWidget::itemSelectionChanged, this, [this] { OnSelchangeServerList(); });
    connect(m_btnStart, &QPushButton::clicked, this, [this] { OnStartMailQuery(); });
    connect(m_btnConfigure, &QPushButton::clicked, this, [this] { OnConfigureServer(); });
    connect(m_btnExit, &QPushButton::clicked, this, &QDialog::accept);
    connect(about, &QPushButton::clicked, this, [this] { ShowAbout(); });
    connect(&m_refresh, &QTimer::timeout, this, [this] { OnTimer(); });

    // The service of this machine is listed once its program folder exists
    // (the package's service makes it at its first start, which may come
    // after this window opened); it is reached through its log pipe once
    // it runs.
    m_localListed = LocalServiceInstalled();
    if (m_options.probeNetwork) {
        m_broadcaster = std::make_unique<ccSocket_Broadcaster>();
        admin::StartDiscovery(*m_broadcaster, *this, m_localListed);
    } else if (m_localListed) {
        AddServer(admin::ServerList::LocalEntry(admin::LocalHostName()));
    }

    if (!m_refresh.isActive())
        m_refresh.start(kSlowRefreshMs);
    UpdateButtons();
}

bool CKavrinAdminDlg::LocalServiceInstalled() const
{
    struct stat info {};
    return (!m_options.programFolder.empty() && ::stat(m_options.programFolder.c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode)) ||
           ::stat((m_options.runFolder + admin::kLogPipeName).c_str(), &info) == 0;
}

void CKavrinAdminDlg::ListLocalServiceOnceInstalled()
{
    if (m_localListed || !LocalServiceInstalled())
        return;
    m_localListed = true;
    AddServer(admin::ServerList::LocalEntry(admin::LocalHostName()));
}

CKavrinAdminDlg::~CKavrinAdminDlg()
{
    m_refresh.stop();
    if (m_broadcaster)
        m_broadcaster->m_pDialog = nullptr;
    m_LogPipe.Close();
    m_pRemote.reset();
}

void CKavrinAdminDlg::WriteLogLine(const std::string& text)
{
    // A service's line is shown as one line of visible characters, as the
    // service's own log rule writes it, whatever the sender put in it.
    std::string_view line = text;
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    m_LogView->AppendLine(kavrin::LogSafe(line));
}

void CKavrinAdminDlg::Trigger(kavrin::CycleKind /*kind*/) {}

void CKavrinAdminDlg::UpdateButtons()
{
    // The local configuration is edited in the registry, with the service
    // running or not; a cycle needs the service.
    const bool connected = m_pRemote != nullptr || m_LogPipe.IsOpen();
    m_btnConfigure->setEnabled((connected || m_local) && m_busy == 0);
    m_btnStart->setEnabled(connected && m_busy == 0);
    m_ServerList->setEnabled(m_busy == 0);
}

void CKavrinAdminDlg::AddServer(const std::string& entry)
{
    if (!m_servers.Add(entry))
        return;
    if (m_servers.Entries().size() == 1) {
        m_servers.Select(entry);
        ConnectSelected();
    } else {
        SyncServerList();
    }
}

void CKavrinAdminDlg::SyncServerList()
{
    if (static_cast<std::size_t>(m_ServerList->count()) == m_servers.Entries().size())
        return;
    for (const std::string& entry : m_servers.Entries())
        if (m_ServerList->findItems(Q(entry), Qt::MatchExactly).isEmpty())
            m_ServerList->addItem(Q(entry));
}

void CKavrinAdminDlg::ConnectSelected()
{
    SyncServerList();
    if (const auto selected = m_servers.Selected()) {
        const auto items = m_ServerList->findItems(Q(*selected), Qt::MatchExactly);
        if (!items.isEmpty())
            m_ServerList->setCurrentItem(items.front()); // the selection change connects
    }
}

void CKavrinAdminDlg::LeaveConnection()
{
    if (m_pRemote) {
        m_pRemote->m_pLog = nullptr;
        m_pRemote->Abort();
        if (m_busy > 0)
            m_retired.push_back(std::move(m_pRemote)); // a wait may still use it
        else
            DeleteSocketWhenIdle(std::move(m_pRemote));
    }
    m_LogPipe.Close();
    m_local = false;
}

void CKavrinAdminDlg::OnSelchangeServerList()
{
    if (m_busy > 0)
        return; // the list is locked while a wait uses the connection
    const QListWidgetItem* item = m_ServerList->currentItem();
    if (!item || !item->isSelected())
        return;
    const std::string entry = item->text().toStdString();
    const auto separator = entry.find(texts::kEntrySeparator);
    if (separator == std::string::npos)
        return;
    LeaveConnection();
    if (entry.find(texts::kLocalSuffix + 1) != std::string::npos)
        ConnectLocal();
    else
        ConnectRemote(entry.substr(separator + 2));
    UpdateButtons();
}

void CKavrinAdminDlg::ConnectLocal()
{
    m_local = true;
    m_localGoneShown = false;
    WatchLocalService();
    m_refresh.start(kFastRefreshMs);
}

void CKavrinAdminDlg::WatchLocalService()
{
    if (m_LogPipe.IsOpen() || m_LogPipe.Open(m_options.runFolder)) {
        m_localGoneShown = false;
        return;
    }
    if (!m_localGoneShown) {
        // A pipe closed to this user is no stopped service.
        const int error = m_LogPipe.LastError();
        if (error == EACCES || error == EPERM)
            WriteLogLine(FormatText(texts::kLocalLogNoPermission, m_options.runFolder + admin::kLogPipeName + ": " +
                                                                      std::strerror(error)));
        else if (m_options.registryAccess(RegistryPath()).writable)
            WriteLogLine(texts::kLocalServiceGone);
        else // a desktop user's changes go through the service
            WriteLogLine(FormatResourceMessage(TextId::AdminLocalServiceGoneNoChanges));
    }
    m_localGoneShown = true;
}

void CKavrinAdminDlg::ConnectRemote(const std::string& address)
{
    m_pRemote = std::make_unique<ccSocket_Telnet>();
    m_pRemote->m_pLog = this;
    m_pRemote->m_bForward = true;
    if (!m_pRemote->Create()) {
        WriteLogLine(FormatResourceMessage(TextId::HostUnreachable) + " (" + address + ")");
        return;
    }
    Busy busy(*this);
    m_lastSentMs = NowMs();
    try {
        // A refused connection ends the wait without an exception; the
        // socket stays selected and later commands on it fail, but the
        // user learns now why the log stays empty.
        if (!m_pRemote->OpenConnection(address, m_options.viewerPort) && !m_pRemote->m_bAbort)
            WriteLogLine(FormatResourceMessage(TextId::HostUnreachable) + " (" + address + ")");
    } catch (const ccException& failure) {
        WriteLogLine(failure.GetReason() + " (" + address + ")");
    }
}

void CKavrinAdminDlg::KeepRemoteAlive()
{
    if (!m_pRemote || m_busy > 0 || !m_pRemote->m_bConnected || m_pRemote->m_bClosed)
        return;
    const std::int64_t now = NowMs();
    if (now - m_lastSentMs < m_options.keepAliveMs)
        return;
    m_lastSentMs = now;
    // A failed send needs no word here: the closed connection shows.
    (void)m_pRemote->TransmitLine(std::string(admin::kKeepAlive));
}

void CKavrinAdminDlg::OnTimer()
{
    KeepRemoteAlive();
    if (m_busy == 0)
        ListLocalServiceOnceInstalled();
    SyncServerList();
    const bool wasOpen = m_LogPipe.IsOpen();
    if (wasOpen)
        (void)m_LogPipe.ReadAvailable(*this);
    // A service that stopped closed its pipe; one that started again is
    // read from the next tick on.
    if (m_local && m_busy == 0)
        WatchLocalService();
    if (wasOpen != m_LogPipe.IsOpen())
        UpdateButtons();
}

void CKavrinAdminDlg::OnStartMailQuery()
{
    if (m_busy > 0)
        return;
    if (m_pRemote) {
        try {
            if (m_pRemote->m_bClosed || !m_pRemote->m_bConnected || m_pRemote->TransmitLine("t") < 0)
                throw ccException(FormatResourceMessage(TextId::ConnectionClosed));
            m_lastSentMs = NowMs();
        } catch (const ccException& failure) {
            WriteLogLine(failure.GetReason());
        }
    } else if (m_local) {
        std::string error;
        if (!ControlSocket::Send(m_options.runFolder, kCycleNow, &error))
            WriteLogLine(error);
        m_refresh.start(kFastRefreshMs);
    }
}

void CKavrinAdminDlg::OnConfigureServer()
{
    if (m_busy > 0)
        return;
    if (m_pRemote)
        EditRemote();
    else if (m_local)
        EditLocal();
}

void CKavrinAdminDlg::ShowError(int textId)
{
    m_options.seams->ShowMessage(this, FormatResourceMessage(textId), FormatResourceMessage(TextId::ErrorCaption),
                                configui::MessageIcon::Warning);
}

bool CKavrinAdminDlg::RunSheet(const std::vector<std::string>& rasEntries, std::string dialupMissing,
                               const configui::SheetKeeper& keep)
{
    const configui::SheetOptions sheet{TextId::AdminConfigurationTitle, TextId::AdminPostmasterIncomplete,
                                       TextId::AdminConfigurationIncomplete, rasEntries, std::move(dialupMissing)};
    return configui::RunConfigSheet(*this, sheet, *m_options.seams, this, keep);
}

void CKavrinAdminDlg::EditRemote()
{
    Busy busy(*this);
    EditThroughChannel(*m_pRemote);
}

void CKavrinAdminDlg::EditThroughChannel(ccSocket_Telnet& channel)
{
    ccSocket_Telnet* socket = &channel;
    // A cancel is forgotten once the transfer is over (the transfer itself
    // gives the live log back however it ends); the transfer's commands
    // were the service's sign of life.
    struct Restore {
        ccSocket_Telnet* socket;
        std::int64_t& lastSentMs;
        ~Restore()
        {
            socket->m_bAbort = false;
            socket->m_nTimeout = 300;
            lastSentMs = NowMs();
        }
    } restore{socket, m_lastSentMs};

    using Step = std::function<void(const admin::TransferProgress&)>;
    auto transfer = [&](int failureText, const Step& step) {
        Dia_Communication_Progress progress(this, [socket] { socket->Abort(); });
        if (m_onProgress)
            m_onProgress(progress);
        try {
            step([&progress](const std::string& text, int percent) { progress.Status(text, percent); });
            return true;
        } catch (const TransferCancelled& cancelled) {
            WriteLogLine(cancelled.GetReason());
        } catch (const admin::ConfigRefused& refused) {
            // The connection worked: the box says why the service did not
            // take the configuration, in the words of its log.
            WriteLogLine(FormatResourceMessage(TextId::AdminTransferFailedBecause, FormatResourceMessage(failureText),
                                               refused.GetReason()));
            progress.hide();
            m_options.seams->ShowMessage(this, refused.ServiceReason, FormatResourceMessage(TextId::ErrorCaption),
                                         configui::MessageIcon::Warning);
        } catch (const ccException& failure) {
            if (progress.Cancelled()) {
                WriteLogLine(TransferCancelled().GetReason());
                return false;
            }
            WriteLogLine(FormatResourceMessage(TextId::AdminTransferFailedBecause, FormatResourceMessage(failureText),
                                               failure.GetReason()));
            // The error box stands alone: the progress window is done.
            progress.hide();
            ShowError(failureText);
        }
        return false;
    };

    if (!transfer(TextId::AdminReceiveFailed, [&](const admin::TransferProgress& progress) {
            std::vector<std::string> pieces;
            admin::DownloadConfiguration(*socket, pieces, progress);
            if (!LoadConfigPiecesForAdmin(pieces, *this, m_RemoteRasEntries))
                throw ccException(FormatResourceMessage(TextId::AdminConfigUnreadable));
        }))
        return;
    // What the service's machine lacks is not known here, only that it
    // listed no dial-up connection.
    if (!RunSheet(m_RemoteRasEntries, m_RemoteRasEntries.empty() ? configui::texts::kDialupRemoteNone : ""))
        return;
    (void)transfer(TextId::AdminSendFailed, [&](const admin::TransferProgress& progress) {
        admin::UploadConfiguration(*socket, SplitConfigText(BuildConfigText(*this, m_RemoteRasEntries)), progress);
    });
}

void CKavrinAdminDlg::EditLocal()
{
    Busy busy(*this);
    // Only root and the service's own user may change the registry; any
    // other desktop user's change goes through the running service, as it
    // does from another machine.
    const LocalRegistryAccess access = m_options.registryAccess(RegistryPath());
    if (!access.writable) {
        auto channel = std::make_unique<ccSocket_Telnet>();
        channel->m_bForward = false; // the live log comes through the pipe
        bool connected = false;
        if (channel->Create()) {
            try {
                connected = channel->OpenConnection("127.0.0.1", m_options.viewerPort);
            } catch (const ccException&) {
                connected = false; // not running: said below
            }
        }
        if (connected)
            EditThroughChannel(*channel);
        else
            ShowLocalError(FormatText(texts::kLocalNoPermission, access.reason));
        m_retired.push_back(std::move(channel)); // freed once no wait uses it
        return;
    }
    std::string error;
    if (!configui::LoadForSheet(*this, error)) {
        ShowLocalError(FormatText(configui::texts::kRegistryUnavailable, RegistryPath()) + " " + error);
        return;
    }
    const Kavrin_Configuration loaded = *this;
    // The service of this machine dials with this machine's entries. A
    // change the registry does not take keeps the sheet open.
    (void)RunSheet(RasEntries, configui::LocalDialupMissing(),
                   [&](const Kavrin_Configuration& edited, QWidget& sheet) {
                       if (configui::SaveFromSheet(loaded, edited, error))
                           return true;
                       const std::string text =
                           FormatText(configui::texts::kRegistryNotSaved, RegistryPath()) + " " + error;
                       WriteLogLine(text);
                       m_options.seams->ShowMessage(&sheet, text, FormatResourceMessage(TextId::ErrorCaption),
                                                    configui::MessageIcon::Warning);
                       return false;
                   });
}

void CKavrinAdminDlg::ShowLocalError(const std::string& text)
{
    WriteLogLine(text);
    m_options.seams->ShowMessage(this, text, FormatResourceMessage(TextId::ErrorCaption),
                                configui::MessageIcon::Warning);
}

void CKavrinAdminDlg::ShowAbout()
{
    CAboutDlg about(this);
    (void)m_options.seams->RunDialog(about);
}

void CKavrinAdminDlg::closeEvent(QCloseEvent* event)
{
    if (m_busy > 0) {
        event->ignore(); // a wait still uses the connection
        return;
    }
    QDialog::closeEvent(event);
}

void CKavrinAdminDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the window while a wait runs.
    if (m_busy > 0)
        return;
    QDialog::keyPressEvent(event);
}

} // namespace kavrin::adminui
