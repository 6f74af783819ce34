// CKavrinAdminDlg: KavrinAdmin's only window. It lists the services found
// on the network (and this machine's own, reached locally), shows the live
// log of the selected one, asks it for a mail cycle and edits its
// configuration. It is the log sink of its sockets: every line ends up in
// the log view.
//
// Promises: a connect or transfer that waits keeps the window alive but
// locks the list and the buttons, and a socket in use is never deleted
// under the wait (a replaced one is retired until the wait is over);
// failures of connect, send and transfer are shown in the log view and the
// program goes on.
#pragma once

#include "admin/dialog/CHistoryEdit.h"
#include "net/admin/AdminProtocol.h"
#include "admin/dialog/LocalRegistryAccess.h"
#include "net/admin/LogPipeReader.h"
#include "net/admin/ServerList.h"
#include "net/admin/ccSocket_Broadcaster.h"
#include "net/admin/ccSocket_Telnet.h"
#include "configui/framework/UiSeams.h"
#include "configui/sheet/ConfigSheet.h"
#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/Kavrin_Configuration.h"

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace kavrin::adminui {

class Dia_Communication_Progress;

class CKavrinAdminDlg : public QDialog,
                        public Dialog_with_Logfile_and_Trigger,
                        public Kavrin_Configuration,
                        public admin::DiscoveryDialog {
public:
    struct Options {
        std::string runFolder;             // ends with "/"
        unsigned viewerPort = 22773;
        bool probeNetwork = true;          // send the discovery probe
        configui::UiSeams* seams = nullptr; // message boxes and the sheet; null: the desktop's
        // The local service's program folder: while it exists, a service
        // is installed here and the local entry is listed, running or not.
        // Empty: listed only while its log pipe is there.
        std::string programFolder = {};
        // Whether this user may write the local registry (tests stand in
        // for a user who may not).
        std::function<LocalRegistryAccess(const std::string&)> registryAccess = CheckLocalRegistryAccess;
        // A connected service hears the keep-alive when nothing else was
        // sent for this long, so that it keeps the watcher's place.
        std::int64_t keepAliveMs = admin::kKeepAliveMs;
    };
    explicit CKavrinAdminDlg(Options options, QWidget* parent = nullptr);
    ~CKavrinAdminDlg() override;

    // Dialog_with_Logfile_and_Trigger
    void WriteLogLine(const std::string& text) override;
    void Trigger(kavrin::CycleKind kind) override;

    // admin::DiscoveryDialog: the list the discovery fills, and the
    // connection to its selected entry.
    admin::ServerList& Servers() override { return m_servers; }
    void ConnectSelected() override;

    // Adds a server entry ("name \ address"); the first one is connected.
    void AddServer(const std::string& entry);
    void OnSelchangeServerList();
    void OnStartMailQuery();
    void OnConfigureServer();
    void OnTimer();
    void ShowAbout();
    void UpdateButtons();

    // For tests and the screenshots.
    [[nodiscard]] QListWidget* ServerList() const { return m_ServerList; }
    [[nodiscard]] CHistoryEdit* LogView() const { return m_LogView; }
    [[nodiscard]] QPushButton* StartButton() const { return m_btnStart; }
    [[nodiscard]] QPushButton* ConfigureButton() const { return m_btnConfigure; }
    [[nodiscard]] bool IsBusy() const { return m_busy > 0; }
    [[nodiscard]] bool IsRemote() const { return m_pRemote != nullptr; }
    // The local entry is selected (its service may have stopped since).
    [[nodiscard]] bool IsLocal() const { return m_local; }
    [[nodiscard]] bool IsLocalServiceRunning() const { return m_LogPipe.IsOpen(); }
    [[nodiscard]] int RefreshInterval() const { return m_refresh.interval(); }
    // Called with each progress dialog as it opens (tests press its Cancel).
    std::function<void(Dia_Communication_Progress&)> m_onProgress;
    // The dial-up names that the sheet offers.
    std::vector<std::string> m_RemoteRasEntries;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Busy;
    void LeaveConnection();
    void ConnectRemote(const std::string& address);
    void ConnectLocal();
    // Whether this machine has a service: its program folder or its log
    // pipe is there.
    [[nodiscard]] bool LocalServiceInstalled() const;
    // Lists (and, as the first entry, connects) the local service once it
    // is installed.
    void ListLocalServiceOnceInstalled();
    // Reopens the local service's log pipe when it is closed; says so in the
    // log view when the service is not running (once per stop).
    void WatchLocalService();
    void EditRemote();
    // Downloads, shows and uploads the configuration over a service's
    // channel (the selected remote one, or the local service's).
    void EditThroughChannel(ccSocket_Telnet& channel);
    void EditLocal();
    // A failure of the local editing: in the log view and a message box.
    void ShowLocalError(const std::string& text);
    bool RunSheet(const std::vector<std::string>& rasEntries, std::string dialupMissing,
                  const configui::SheetKeeper& keep = {});
    void ShowError(int textId);
    // Shows the entries that discovery added since the last look.
    void SyncServerList();
    // Sends the keep-alive to a remote service when it is due.
    void KeepRemoteAlive();

    Options m_options;
    QPushButton* m_btnStart;
    QPushButton* m_btnConfigure;
    QListWidget* m_ServerList;
    CHistoryEdit* m_LogView;
    QPushButton* m_btnExit;
    std::unique_ptr<ccSocket_Telnet> m_pRemote;
    // Sockets replaced while a wait was using them; freed when it is over.
    std::vector<std::unique_ptr<ccSocket_Telnet>> m_retired;
    admin::LogPipeReader m_LogPipe;
    // The local entry is selected: its configuration is edited in the
    // registry where this user may write it, else through the running
    // service.
    bool m_local = false;
    bool m_localGoneShown = false;
    // When the remote service was last sent something (monotonic clock).
    std::int64_t m_lastSentMs = 0;
    bool m_localListed = false;
    QTimer m_refresh;
    admin::ServerList m_servers;
    std::unique_ptr<ccSocket_Broadcaster> m_broadcaster;
    int m_busy = 0;
    std::unique_ptr<configui::UiSeams> m_ownSeams;
};

} // namespace kavrin::adminui
