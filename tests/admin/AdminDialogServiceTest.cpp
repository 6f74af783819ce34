// The main dialog against a running KavrinSrv debug on loopback: a setting
// changed in the sheet over the network reaches the service's registry and
// its live configuration (the next download shows it, the next cycle works
// with it), and the service goes on running cycles; the local entry shows
// the live log through the log pipe, asks for a cycle through the control
// socket and edits the registry with this machine's dial-up names.
#include "admin/dialog/AdminTexts.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/pump/QtPumpBackend.h"
#include "configui/framework/PropertySheet.h"
#include "configui/pages/Prop_Connection.h"
#include "configui/pages/Prop_SMTP.h"
#include "platform/registry/Registry.h"
#include "res/TextIds.h"
#include "core/FormatResourceMessage.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Dovecot.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TcpClient.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"
#include "net/admin/AdminProtocol.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavrin::adminui {
namespace {

constexpr int kExchangePortControl = 1010;
constexpr int kHttpProxyPortControl = 1033;
constexpr int kDialupNamesControl = 1051;
constexpr int kDialupChoiceControl = 1050;

// Answers the sheet: turns to the first page that `isPage` accepts and
// hands it to `onPage`, whose result (true: set values, press OK) decides
// the sheet's end; a sheet without such a page is cancelled.
class SheetSeams : public configui::UiSeams {
public:
    std::function<bool(configui::PropertyPage&)> isPage;
    std::function<bool(configui::PropertyPage&)> onPage;
    std::vector<std::string> messages;
    void ShowMessage(QWidget*, const std::string& text, const std::string&, configui::MessageIcon) override
    {
        messages.push_back(text);
    }
    std::optional<std::string> ChooseFile(QWidget*, const std::string&, const std::string&, bool) override
    {
        return std::nullopt;
    }
    bool RunDialog(QDialog& dialog) override
    {
        auto& sheet = dynamic_cast<configui::PropertySheet&>(dialog);
        sheet.show();
        for (int i = 0; i < sheet.PageCount(); ++i) {
            if (!isPage(*sheet.Page(i)))
                continue;
            if (!sheet.SetActivePage(i) || !onPage(*sheet.Page(i)))
                return false;
            sheet.PressOk();
            return sheet.result() == QDialog::Accepted;
        }
        return false;
    }
    // Edit `control` of the page of type Page: remember what it showed and,
    // unless newText is empty, put newText in and press OK.
    template <class Page>
    void EditOn(int control, std::string newText, std::string* shown)
    {
        isPage = [](configui::PropertyPage& page) { return dynamic_cast<Page*>(&page) != nullptr; };
        onPage = [control, newText, shown](configui::PropertyPage& page) {
            auto* edit = page.findChild<QLineEdit*>(QString::number(control));
            if (!edit)
                return false;
            *shown = edit->text().toStdString();
            if (newText.empty())
                return false;
            edit->setText(QString::fromStdString(newText));
            return true;
        };
    }
};

// The service logs its start before its administrator channel is open: a
// client that connects at once may be refused. True once the port takes
// connections.
bool WaitUntilListening(unsigned port)
{
    return QTest::qWaitFor([port] { return test::LoopbackPortAnswers(port); }, 30000);
}

class AdminDialogService : public ::testing::Test {
protected:
    AdminDialogService() { QtPumpBackend::InstallOnThisThread(); }

    // Runs the service with this configuration (Exchange's port 0: a port
    // where nothing listens) and waits until its administrator channel
    // greets.
    void Start(Kavrin_Configuration base)
    {
        base.Timeout = 60; // the sheet accepts no less
        m_home.Store(base);
        m_service = std::make_unique<test::ServiceProcess>(m_home.Options());
        ASSERT_TRUE(m_service->WaitForLog(FormatResourceMessage(TextId::StartingKavrin), 30000)) << m_service->Output();
        m_viewerPort = test::AdminChannelPort(*m_service);
        ASSERT_NE(m_viewerPort, 0u) << m_service->LogText();
    }
    void Start() { Start(m_home.BaseConfiguration(test::PickFreeLoopbackPort())); }

    Kavrin_Configuration StoredConfiguration() const
    {
        SetRegistryPath(m_home.Registry().string());
        Kavrin_Configuration stored;
        stored.LoadFromRegistryKey("Kavrin");
        SetRegistryPath({});
        return stored;
    }

    static bool LogHas(CKavrinAdminDlg& dialog, const QString& text, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return dialog.LogView()->toPlainText().contains(text); }, ms);
    }

    test::ServiceHome m_home;
    unsigned m_viewerPort = 0;
    std::unique_ptr<test::ServiceProcess> m_service;
    SheetSeams m_seams;
};

TEST_F(AdminDialogService, ASettingChangedOverTheNetworkReachesTheRegistryAndTheRunningService)
{
    Start();
    const int newPort = static_cast<int>(test::PickFreeLoopbackPort());
    std::string shown;
    m_seams.EditOn<configui::Prop_Connection>(kHttpProxyPortControl, std::to_string(newPort), &shown);

    const std::string noLocal = m_home.Root().string() + "/elsewhere/";
    CKavrinAdminDlg dialog({noLocal, m_viewerPort, false, &m_seams});
    dialog.show();
    dialog.AddServer("testhost \\ 127.0.0.1");
    ASSERT_TRUE(LogHas(dialog, "Verbunden mit Kavrin Dienst"));

    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    ASSERT_TRUE(m_seams.messages.empty()) << m_seams.messages.front();
    EXPECT_EQ(dialog.HTTPProxyPort, newPort);
    EXPECT_EQ(StoredConfiguration().HTTPProxyPort, newPort);

    // The service now works with it: a new download shows it (Cancel then).
    m_seams.EditOn<configui::Prop_Connection>(kHttpProxyPortControl, "", &shown);
    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    EXPECT_EQ(shown, std::to_string(newPort));
    EXPECT_TRUE(m_seams.messages.empty());

    // And the live log goes on: the start button's cycle is shown.
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_TRUE(LogHas(dialog, QString::fromUtf8(FormatResourceMessage(TextId::MailCycleStarting).c_str()), 60000))
        << m_service->LogText();
}

TEST_F(AdminDialogService, ANewExchangePortSetOverTheNetworkIsUsedByTheNextCycle)
{
    test::Dovecot dovecot;
    dovecot.AddUser("admin1", "secret");
    dovecot.AddMessage("admin1", test::FirmMail("after the change"));
    test::ScriptedSmtpServer oldExchange;
    test::ScriptedSmtpServer newExchange;
    auto base = m_home.BaseConfiguration(oldExchange.Port());
    base.Mailboxes = {test::DovecotMailbox(dovecot, "admin1")};
    Start(base);

    std::string shown;
    m_seams.EditOn<configui::Prop_SMTP>(kExchangePortControl, std::to_string(newExchange.Port()), &shown);
    CKavrinAdminDlg dialog({m_home.Root().string() + "/elsewhere/", m_viewerPort, false, &m_seams});
    dialog.show();
    dialog.AddServer("testhost \\ 127.0.0.1");
    ASSERT_TRUE(LogHas(dialog, "Verbunden mit Kavrin Dienst"));
    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    ASSERT_TRUE(m_seams.messages.empty()) << m_seams.messages.front();
    EXPECT_EQ(shown, std::to_string(oldExchange.Port()));
    EXPECT_EQ(StoredConfiguration().Port, static_cast<int>(newExchange.Port()));

    // "t" from the start button: the cycle fetches the mail and hands it to
    // the Exchange at the new port; the old one is never contacted.
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    ASSERT_TRUE(LogHas(dialog, QString::fromUtf8(FormatResourceMessage(TextId::MailCycleFinished).c_str()), 60000))
        << m_service->LogText();
    EXPECT_EQ(test::DeliveredSubjects(newExchange), std::vector<std::string>{"after the change"})
        << m_service->LogText();
    EXPECT_EQ(oldExchange.Connections(), 0);
    EXPECT_EQ(dovecot.MessageCount("admin1"), 0u);
    EXPECT_TRUE(newExchange.Failures().empty());
}

TEST_F(AdminDialogService, TheLocalEntryShowsTheLogThroughThePipeAndAsksForACycle)
{
    Start();
    CKavrinAdminDlg dialog({m_home.Home().string() + "/", m_viewerPort, false, &m_seams});
    dialog.show();
    ASSERT_EQ(dialog.ServerList()->count(), 1);
    EXPECT_TRUE(dialog.ServerList()->item(0)->text().endsWith(" \\ local"));
    EXPECT_TRUE(dialog.IsLocal());
    EXPECT_EQ(dialog.RefreshInterval(), 250);
    ASSERT_TRUE(LogHas(dialog, "Starte Kavrin"));
    EXPECT_FALSE(dialog.LogView()->toPlainText().contains('\r'));

    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_TRUE(LogHas(dialog, QString::fromUtf8(FormatResourceMessage(TextId::MailCycleStarting).c_str()), 60000))
        << m_service->LogText();
}

// A window opened while the service of this machine is stopped lists it
// (its program folder is there), says that it does not run, lets its
// configuration be edited, and shows its log and starts cycles as soon as
// it runs.
TEST_F(AdminDialogService, AWindowOpenedBeforeTheServiceStartsFindsIt)
{
    const std::string home = m_home.Home().string() + "/";
    // Its user may write the service's registry, as root or the service's user may.
    CKavrinAdminDlg::Options options{home, 0, false, &m_seams, home};
    options.registryAccess = [](const std::string&) { return LocalRegistryAccess{true, {}}; };
    CKavrinAdminDlg dialog(std::move(options));
    dialog.show();
    ASSERT_EQ(dialog.ServerList()->count(), 1);
    EXPECT_TRUE(dialog.ServerList()->item(0)->text().endsWith(" \\ local"));
    EXPECT_TRUE(dialog.IsLocal());
    EXPECT_FALSE(dialog.IsLocalServiceRunning());
    EXPECT_TRUE(dialog.LogView()->toPlainText().contains(QString::fromUtf8(texts::kLocalServiceGone)));
    EXPECT_TRUE(dialog.ConfigureButton()->isEnabled());
    EXPECT_FALSE(dialog.StartButton()->isEnabled());

    Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.IsLocalServiceRunning(); }, 30000)) << m_service->LogText();
    EXPECT_TRUE(dialog.StartButton()->isEnabled());
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_TRUE(LogHas(dialog, QString::fromUtf8(FormatResourceMessage(TextId::MailCycleStarting).c_str()), 60000))
        << m_service->LogText();
}

// A desktop user who may only read the registry (a member of group kavrin)
// changes the local configuration through the running service; with the
// service stopped the window says that neither way is open, and why.
TEST_F(AdminDialogService, ALocalUserWhoMayNotWriteTheRegistrySavesThroughTheService)
{
    const std::string home = m_home.Home().string() + "/";
    const auto readOnly = [](const std::string& file) {
        return LocalRegistryAccess{false, file + ": Permission denied"};
    };
    {
        CKavrinAdminDlg stopped({home, test::PickFreeLoopbackPort(), false, &m_seams, home, readOnly});
        stopped.show();
        ASSERT_TRUE(stopped.IsLocal());
        std::string unused;
        m_seams.EditOn<configui::Prop_Connection>(kHttpProxyPortControl, "", &unused);
        QTest::mouseClick(stopped.ConfigureButton(), Qt::LeftButton);
        ASSERT_EQ(m_seams.messages.size(), 1u);
        EXPECT_NE(m_seams.messages[0].find("Keine Berechtigung"), std::string::npos) << m_seams.messages[0];
        EXPECT_NE(m_seams.messages[0].find("Permission denied"), std::string::npos) << m_seams.messages[0];
        EXPECT_NE(m_seams.messages[0].find("läuft nicht"), std::string::npos) << m_seams.messages[0];
        EXPECT_EQ(m_seams.messages[0].find("Kommunikation gestört"), std::string::npos) << m_seams.messages[0];
        m_seams.messages.clear();
    }

    Start();
    const int newPort = static_cast<int>(test::PickFreeLoopbackPort());
    std::string shown;
    m_seams.EditOn<configui::Prop_Connection>(kHttpProxyPortControl, std::to_string(newPort), &shown);
    CKavrinAdminDlg dialog({home, m_viewerPort, false, &m_seams, home, readOnly});
    dialog.show();
    ASSERT_TRUE(dialog.IsLocal());
    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    ASSERT_TRUE(m_seams.messages.empty()) << m_seams.messages.front();
    EXPECT_EQ(StoredConfiguration().HTTPProxyPort, newPort) << m_service->LogText();
    EXPECT_FALSE(dialog.IsBusy());
    EXPECT_TRUE(dialog.ConfigureButton()->isEnabled());
}

TEST_F(AdminDialogService, LocalEditingOffersThisMachinesDialUpNames)
{
    // This machine's phone book: the pppd peers folder.
    const auto peers = m_home.Root() / "peers";
    std::filesystem::create_directories(peers);
    for (const char* name : {"provider", "backup line"})
        std::ofstream(peers / name) << "noauth\n";
    const char* before = std::getenv("KAVRIN_PPP_PEERS");
    const std::string kept = before ? before : "";
    ::setenv("KAVRIN_PPP_PEERS", peers.c_str(), 1);
    struct RestoreEnvironment {
        std::string value;
        bool had;
        ~RestoreEnvironment()
        {
            if (had)
                ::setenv("KAVRIN_PPP_PEERS", value.c_str(), 1);
            else
                ::unsetenv("KAVRIN_PPP_PEERS");
            SetRegistryPath({});
        }
    } restore{kept, before != nullptr};
    Start();
    // The local entry edits the registry of this service (storing its
    // configuration went back to the default file).
    SetRegistryPath(m_home.Registry().string());
    CKavrinAdminDlg dialog({m_home.Home().string() + "/", m_viewerPort, false, &m_seams});
    dialog.show();
    ASSERT_TRUE(dialog.IsLocal());
    // What a download from a service elsewhere left must not be offered here.
    dialog.m_RemoteRasEntries = {"line of another machine"};

    std::vector<std::string> offered;
    bool dialupChoice = false;
    std::string missing;
    m_seams.isPage = [](configui::PropertyPage& page) {
        return dynamic_cast<configui::Prop_Connection*>(&page) != nullptr;
    };
    m_seams.onPage = [&](configui::PropertyPage& page) {
        if (auto* names = page.findChild<QComboBox*>(QString::number(kDialupNamesControl)))
            for (int i = 0; i < names->count(); ++i)
                offered.push_back(names->itemText(i).toStdString());
        if (auto* choice = page.findChild<QRadioButton*>(QString::number(kDialupChoiceControl)))
            dialupChoice = choice->isEnabled();
        if (auto* label = page.findChild<QLabel*>(QStringLiteral("dialupMissing")); label && label->isVisible())
            missing = label->text().toStdString();
        return false; // Cancel
    };
    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    EXPECT_TRUE(m_seams.messages.empty()) << m_seams.messages.front();
    EXPECT_EQ(offered, (std::vector<std::string>{"backup line", "provider"}));
    // Dial-up is offered only where pppd is there to dial; else the page
    // says that it is missing.
    const bool pppd = ::access("/usr/sbin/pppd", X_OK) == 0;
    EXPECT_EQ(dialupChoice, pppd);
    EXPECT_EQ(missing.empty(), pppd) << missing;
    if (!pppd) {
        EXPECT_NE(missing.find("pppd ist nicht installiert"), std::string::npos) << missing;
    }
}

// Whether another process holds the lock on `path`.
bool HeldByAnother(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The program as a desktop starts it: its single-instance lock lies in the
// user's runtime folder, never in the run folder or beside the program
// (where an installed copy run as root would leave a file no package owns).
TEST(AdminProgram, ItsLockLiesInTheUsersRuntimeFolder)
{
    KAVRIN_IN_PRIVATE_NETWORK(); // it broadcasts its discovery probe
    test::PreparePrivateNetwork();
    test::TempFolder runtime;
    test::TempFolder run;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    const std::filesystem::path program = std::filesystem::path(KAVRIN_BINARY_DIR) / "admin" / "KavrinAdmin";
    const std::string lockName = "KavrinAdmin Class.lock";
    std::filesystem::remove(program.parent_path() / lockName); // left by an older build
    // This test runs alone in its namespace's process: the environment is its own.
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("KAVRIN_RUNDIR", run.path().c_str(), 1);
    ::setenv("KAVRIN_HOME", run.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    test::BackgroundProcess admin({program.string()}, run / "admin.out");
    const std::string lock = runtime / lockName;
    ASSERT_TRUE(admin.WaitUntilReady([&] { return HeldByAnother(lock); }, std::chrono::seconds(30)))
        << test::ReadTextFile(run / "admin.out");
    EXPECT_FALSE(std::filesystem::exists(run / lockName));
    EXPECT_FALSE(std::filesystem::exists(program.parent_path() / lockName));
}

// Discovery uses the fixed ports: a network of its own.
TEST(AdminDialogDiscovery, TheServiceThatAnswersIsListedAndConnected)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    test::PreparePrivateNetwork();
    test::AddPrivateLan();
    QtPumpBackend::InstallOnThisThread();
    test::ServiceHome home;
    auto base = home.BaseConfiguration(test::PickFreeLoopbackPort());
    home.Store(base);
    auto options = home.Options();
    options.environment = {"KAVRIN_VIEWER_PORT=22773", "KAVRIN_DISCOVERY_PORT=22772"};
    test::ServiceProcess service(options);
    ASSERT_TRUE(service.WaitForLog(FormatResourceMessage(TextId::StartingKavrin), 30000)) << service.Output();
    // The probe goes out once: the responder must be there first. It is
    // once the channel, opened after it, takes connections.
    ASSERT_TRUE(WaitUntilListening(admin::kViewerPort)) << service.Output();

    CKavrinAdminDlg dialog({home.Root().string() + "/elsewhere/", admin::kViewerPort, true, nullptr});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ServerList()->count() > 0; }, 20000)) << service.LogText();
    const std::string entry = dialog.ServerList()->item(0)->text().toStdString();
    EXPECT_EQ(entry.substr(0, entry.find(" \\ ")), admin::LocalHostName());
    EXPECT_TRUE(dialog.IsRemote()) << "the first answer is connected";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return dialog.LogView()->toPlainText().contains("Verbunden mit Kavrin Dienst"); }, 20000));
}

} // namespace
} // namespace kavrin::adminui
