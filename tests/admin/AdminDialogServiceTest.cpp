// The main dialog against a running KavrinSrv debug on loopback: a setting
// changed in the sheet over the network reaches the service's registry and
// its live configuration (the next download shows it), and the service
// goes on running cycles; the local entry shows the live log through the
// log pipe and asks for a cycle through the control socket.
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/pump/QtPumpBackend.h"
#include "configui/framework/PropertySheet.h"
#include "platform/registry/Registry.h"
#include "res/TextIds.h"
#include "core/FormatResourceMessage.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "net/admin/AdminProtocol.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavrin::adminui {
namespace {

constexpr int kHttpProxyPortControl = 1033;

// Answers the sheet: sets the HTTP proxy port on the page that has it and
// presses OK, or, without a new port, only reads it and cancels.
class SheetSeams : public configui::UiSeams {
public:
    std::string newPort;
    std::string shownPort;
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
            if (!sheet.SetActivePage(i))
                return false;
            if (auto* edit = sheet.findChild<QLineEdit*>(QString::number(kHttpProxyPortControl))) {
                shownPort = edit->text().toStdString();
                if (newPort.empty())
                    return false;
                edit->setText(QString::fromStdString(newPort));
                sheet.PressOk();
                return sheet.result() == QDialog::Accepted;
            }
        }
        return false;
    }
};

class AdminDialogService : public ::testing::Test {
protected:
    AdminDialogService()
    {
        QtPumpBackend::InstallOnThisThread();
        auto base = home_.BaseConfiguration(test::PickFreeLoopbackPort());
        base.Timeout = 60; // the sheet accepts no less
        home_.Store(base);
        auto options = home_.Options();
        options.environment = {"KAVRIN_VIEWER_PORT=" + std::to_string(viewerPort_), "KAVRIN_DISCOVERY_PORT=0"};
        service_ = std::make_unique<test::ServiceProcess>(options);
        EXPECT_TRUE(service_->WaitForLog(FormatResourceMessage(TextId::StartingKavrin), 30000)) << service_->Output();
    }

    static bool LogHas(CKavrinAdminDlg& dialog, const QString& text, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return dialog.LogView()->toPlainText().contains(text); }, ms);
    }

    test::ServiceHome home_;
    unsigned viewerPort_ = test::PickFreeLoopbackPort();
    std::unique_ptr<test::ServiceProcess> service_;
    SheetSeams seams_;
};

TEST_F(AdminDialogService, ASettingChangedOverTheNetworkReachesTheRegistryAndTheRunningService)
{
    const int newPort = static_cast<int>(test::PickFreeLoopbackPort());
    seams_.newPort = std::to_string(newPort);

    const std::string noLocal = home_.Root().string() + "/elsewhere/";
    CKavrinAdminDlg dialog({noLocal, viewerPort_, false, &seams_});
    dialog.show();
    dialog.AddServer("testhost \\ 127.0.0.1");
    ASSERT_TRUE(LogHas(dialog, "Verbunden mit Kavrin Dienst"));

    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    ASSERT_TRUE(seams_.messages.empty()) << seams_.messages.front();
    EXPECT_EQ(dialog.HTTPProxyPort, newPort);

    // In the service's registry.
    SetRegistryPath(home_.Registry().string());
    Kavrin_Configuration stored;
    stored.LoadFromRegistryKey("Kavrin");
    SetRegistryPath({});
    EXPECT_EQ(stored.HTTPProxyPort, newPort);

    // The service now works with it: a new download shows it (Cancel then).
    seams_.newPort.clear();
    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    EXPECT_EQ(seams_.shownPort, std::to_string(newPort));
    EXPECT_TRUE(seams_.messages.empty());

    // And the live log goes on: the start button's cycle is shown.
    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_TRUE(LogHas(dialog, QString::fromUtf8(FormatResourceMessage(TextId::MailCycleStarting).c_str()), 60000))
        << service_->LogText();
}

TEST_F(AdminDialogService, TheLocalEntryShowsTheLogThroughThePipeAndAsksForACycle)
{
    CKavrinAdminDlg dialog({home_.Home().string() + "/", viewerPort_, false, &seams_});
    dialog.show();
    ASSERT_EQ(dialog.ServerList()->count(), 1);
    EXPECT_TRUE(dialog.ServerList()->item(0)->text().endsWith(" \\ local"));
    EXPECT_TRUE(dialog.IsLocal());
    EXPECT_EQ(dialog.RefreshInterval(), 250);
    ASSERT_TRUE(LogHas(dialog, "Starte Kavrin"));
    EXPECT_FALSE(dialog.LogView()->toPlainText().contains('\r'));

    QTest::mouseClick(dialog.StartButton(), Qt::LeftButton);
    EXPECT_TRUE(LogHas(dialog, QString::fromUtf8(FormatResourceMessage(TextId::MailCycleStarting).c_str()), 60000))
        << service_->LogText();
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
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(admin::kViewerPort);
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool open = ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
            ::close(fd);
            return open;
        },
        30000))
        << service.Output();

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
