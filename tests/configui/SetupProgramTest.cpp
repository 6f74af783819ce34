// The interactive setup as programs and as a dialog: KavrinSrv stays free
// of Qt and hands over to KavrinSetup, both refuse to start without a
// display, the setup dialog's buttons; and every page and dialog gives its
// controls the room they need, as the screenshot program shows them.
#include "configui/dialogs/Dia_AddDomainExchange.h"
#include "configui/dialogs/Dia_AddTime.h"
#include "configui/dialogs/Dia_Add_Multitime.h"
#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/Dia_POP3Setting.h"
#include "configui/dialogs/Dia_Rule.h"
#include "configui/dialogs/Dia_RuleIF.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/DialogBase.h"
#include "configui/logic/ServiceUnit.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/pages/Prop_Send.h"
#include "configui/setup/Dia_Install_or_Remove.h"
#include "configui/sheet/ConfigSheet.h"
#include "configui/setup/Dia_Install_or_RemoveIds.h"
#include "tests/configui/FakeSystemctl.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/configui/UiTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kavrin::configui {
namespace {

namespace fs = std::filesystem;
using test::Click;
using test::Control;
using test::RecordingSeams;

// The build passes its output folder in as a macro, so the tests below start the programs from
// that build and not a copy installed on the machine.
const fs::path kBuild = KAVRIN_BINARY_DIR;

// Sets environment variables for one scope and puts the old ones back.
class Environment {
public:
    using Values = std::vector<std::pair<std::string, std::string>>;
    // The environment belongs to the whole process, so the new values reach the child programs
    // started while the object lives. The old value is copied into a string before setenv runs,
    // because the pointer from getenv may no longer be valid afterwards.
    explicit Environment(const Values& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // A variable that was not set is kept as nullopt, apart from one set to an empty
            // string, since the two have to be restored differently.
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // Restores in the order of saving, so a name may appear once per object: given X=a and then
    // X=b, the second entry would save a, and a would be what remains at the end.
    ~Environment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(SetupPrograms, TheServiceProgramDoesNotLinkQt)
{
    std::string libraries;
    ASSERT_EQ(test::RunCommand({"/usr/bin/ldd", (kBuild / "service/KavrinSrv").string()}, &libraries), 0);
    // Finding a library the program does link shows that ldd's listing was captured; without it
    // the missing libQt in the next check would prove nothing.
    EXPECT_NE(libraries.find("libsqlite3"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
    std::string setupLibraries;
    ASSERT_EQ(test::RunCommand({"/usr/bin/ldd", (kBuild / "service/KavrinSetup").string()}, &setupLibraries), 0);
    EXPECT_NE(setupLibraries.find("libQt6Widgets"), std::string::npos);
}

TEST(SetupPrograms, WithoutACommandWordKavrinSrvBecomesTheSetupBesideIt)
{
    // Works on a copy in a temporary folder, where a script can take the place of the setup
    // program and be removed or broken without touching the build.
    test::TempFolder folder;
    // The blank in the folder name shows that the path is handed over as one argument; split at
    // the blank it would make the script count two.
    const fs::path copy = folder.path() / "with blank" / "KavrinSrv";
    fs::create_directories(copy.parent_path());
    fs::copy_file(kBuild / "service/KavrinSrv", copy);
    const fs::path setup = copy.parent_path() / "KavrinSetup";
    // The script records its argument count and first argument in a file beside itself, which the
    // test can read once the command has ended.
    test::WriteTextFile(setup, "#!/bin/sh\necho \"$#:$1\" > \"$(dirname \"$0\")/setup-args\"\n");
    fs::permissions(setup, fs::perms::owner_all);

    // An offscreen platform counts as a display, so the handover also works on a machine with no
    // screen.
    const Environment display(Environment::Values{{"QT_QPA_PLATFORM", "offscreen"}});
    std::string output;
    EXPECT_EQ(test::RunCommand({copy.string()}, &output), 0) << output;
    EXPECT_EQ(test::ReadTextFile(copy.parent_path() / "setup-args"), "1:" + copy.string() + "\n");

    // Without the desktop package: which package brings the setup.
    fs::remove(setup);
    output.clear();
    EXPECT_EQ(test::RunCommand({copy.string()}, &output), 1);
    EXPECT_NE(output.find("KavrinSrv: the setup program " + setup.string() +
                          " is not installed: install the package kavrin-desktop"),
              std::string::npos)
        << output;
    // There but not runnable: why.
    test::WriteTextFile(setup, "not a program\n");
    // The script was removed above, so this is a newly created file without execute permission,
    // and starting it fails with the system's text for that error.
    output.clear();
    EXPECT_EQ(test::RunCommand({copy.string()}, &output), 1);
    EXPECT_NE(output.find("cannot start the setup program " + setup.string() + ": Permission denied"),
              std::string::npos)
        << output;
}

TEST(SetupPrograms, TheSetupProgramWithoutADisplayGivesAHint)
{
    // Environment can set variables but not remove them, so the three are emptied, and the program
    // has to take empty as absent. QT_QPA_PLATFORM is among them because a value such as
    // offscreen, inherited from the test run, would count as a display.
    const Environment noDisplay(Environment::Values{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    std::string output;
    EXPECT_EQ(test::RunCommand({(kBuild / "service/KavrinSetup").string()}, &output), 2);
    EXPECT_NE(output.find("KavrinSetup: the setup dialog needs a graphical display"), std::string::npos) << output;
}

TEST(SetupDialog, ButtonsInstallRemoveAndConfigureAsOftenAsWanted)
{
    test::FakeSystemctl systemctl;
    ServiceManager manager;
    RecordingSeams seams;
    int configured = 0;
    Dia_Install_or_Remove dialog(manager, "/usr/sbin/KavrinSrv", std::string(UnitTemplate()), [&] { ++configured; }, seams);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kavrin Server Dienst Installation"));

    // The order carries the test: the first click installs and starts the service, the second
    // finds it running, and the removal needs it installed.
    Click(Control<QPushButton>(&dialog, SetupId::Install));
    Click(Control<QPushButton>(&dialog, SetupId::Install));
    Click(Control<QPushButton>(&dialog, SetupId::Configure));
    Click(Control<QPushButton>(&dialog, SetupId::Remove));
    // Four clicks leave three texts, as Configure reports nothing and runs the callback instead.
    EXPECT_EQ(seams.Texts(), (std::vector<std::string>{"Kavrin Dienst erfolgreich gestartet",
                                                       "Kavrin Dienst läuft bereits",
                                                       "Kavrin Dienst wurde erfolgreich entfernt"}));
    EXPECT_EQ(configured, 1);
    EXPECT_NE(systemctl.Calls().back(), "");
    // No button is disabled by what was done before, and the dialog stays open, so the user can go
    // on clicking. Id 2 is the button that closes it, as the last click shows.
    for (const int id : {SetupId::Install, SetupId::Remove, SetupId::Configure, 2})
        EXPECT_TRUE(Control<QPushButton>(&dialog, id)->isEnabled()) << id;
    EXPECT_TRUE(dialog.isVisible());
    Click(Control<QPushButton>(&dialog, 2));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Every text-bearing control of a shown window has at least the size it
// needs and lies inside its parent: nothing is cut off.
void ExpectControlsWhole(QWidget& window, const std::string& name)
{
    // The search goes down through nested widgets, but those on a page that is not showing are
    // invisible and are skipped. A caller therefore has to bring each page to the front and call
    // again.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)))
            continue;
        if (qobject_cast<QComboBox*>(w->parentWidget())) // the box's own parts, laid out by the box
            continue;
        // A widget that asks for no minimum returns -1 by -1 here, so the two size checks pass for
        // it.
        const QSize need = w->minimumSizeHint();
        const QString what = w->objectName().isEmpty() ? w->property("text").toString() : w->objectName();
        EXPECT_GE(w->width(), need.width()) << name << ": " << what.toStdString();
        EXPECT_GE(w->height(), need.height()) << name << ": " << what.toStdString();
        // The geometry is in the parent's coordinates, where the parent's own area starts at 0,0.
        // A control 100 wide at x 20 in a parent 110 wide would end at 120 and fail; ending flush
        // with the edge passes.
        const QRect inParent = w->geometry();
        EXPECT_TRUE(w->parentWidget()->rect().contains(inParent)) << name << ": " << what.toStdString();
    }
}

// The window at the size its contents ask for.
void ExpectNothingCutOff(QWidget& window, const std::string& name)
{
    window.show();
    // Grows the window and never shrinks it: 300 x 200 with a hint of 280 x 240 becomes 300 x 240.
    window.resize(window.size().expandedTo(window.sizeHint()));
    // Lets Qt deliver the pending resize and layout events, so that the checks measure final
    // positions.
    QApplication::processEvents();
    ExpectControlsWhole(window, name);
}

// A shown window lies on its screen with every button on it, nothing of it
// is cut off, and it is as wide as its title bar needs.
void ExpectOnScreen(QWidget& window, const std::string& name)
{
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << name << ": " << window.width() << "x" << window.height() << " on " << screen.width() << "x"
        << screen.height();
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        if (b->isVisible()) {
            // Button positions are relative to their parents and have to be mapped to the screen
            // before the comparison.
            EXPECT_TRUE(screen.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                << name << ": " << b->text().toStdString();
        }
    }
    ExpectControlsWhole(window, name);
    EXPECT_GE(window.width(), TitleBarWidth(window)) << name << ": " << window.windowTitle().toStdString();
}

TEST(Layout, EveryPageAndDialogGivesItsControlsTheirRoom)
{
    RecordingSeams seams;
    SheetValues values = CopyIn(test::SheetSampleConfiguration(), {"provider", "vpn"});
    ConfigSheet sheet(values, SheetOptions{}, seams);
    sheet.show();
    for (int i = 0; i < sheet.PageCount(); ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        ExpectNothingCutOff(sheet, sheet.Page(i)->Caption());
    }
    Prop_Send send(values.send, seams);
    // Shown here by itself and not through the sheet, so the page is told to build its controls
    // before it is measured.
    send.EnsureBuilt();
    ExpectNothingCutOff(send, "Ausgehend");
    Dia_AddTime addTime(seams);
    ExpectNothingCutOff(addTime, "Dia_AddTime");
    Dia_Add_Multitime multi(seams);
    ExpectNothingCutOff(multi, "Dia_Add_Multitime");
    Dia_AddDomainExchange domains(seams);
    ExpectNothingCutOff(domains, "Dia_AddDomainExchange");
    Dia_POP3Setting account(*values.pop3.Mailboxes[1], seams);
    ExpectNothingCutOff(account, "Dia_POP3Setting");
    Dia_AddDomain domain(seams);
    ExpectNothingCutOff(domain, "Dia_AddDomain");
    Dia_Rule rule(*values.rules.Rules[0], seams);
    ExpectNothingCutOff(rule, "Dia_Rule");
    Dia_RuleIF condition(*values.rules.Rules[0]->IFs[0], seams);
    ExpectNothingCutOff(condition, "Dia_RuleIF");
    DiaBlocklist server(values.spam.Spamservers[0]->Name, seams);
    ExpectNothingCutOff(server, "DiaBlocklist");
    Dia_Listedit words(values.spam.Blacklist.Subject, "Worte im Betreff", seams);
    ExpectNothingCutOff(words, "Dia_Listedit");
    Dia_UniversalAdd word(seams);
    ExpectNothingCutOff(word, "Dia_UniversalAdd");
    ServiceManager manager;
    // The unit text and the callback can stay empty, since no button is clicked and just the
    // layout counts.
    Dia_Install_or_Remove setup(manager, "/usr/sbin/KavrinSrv", "", {}, seams);
    ExpectNothingCutOff(setup, "Dia_Install_or_Remove");
}

// The sheet as the programs show it, and every dialog, on this test's
// screen (run again below on a small scaled one).
TEST(Layout, TheSheetAndEveryDialogFitTheScreen)
{
    // In the scaled run below this makes sure that Qt took the factor over. Had it been ignored,
    // the test would pass at the normal size and say nothing about the scaled screen.
    if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
        ASSERT_DOUBLE_EQ(QApplication::primaryScreen()->devicePixelRatio(), std::atof(scale));
    }
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    SheetOptions options;
    options.rasEntries = {"provider", "vpn"};
    RecordingSeams seams;
    // RunConfigSheet does not return until the sheet is closed, so the checks are queued
    // beforehand and run on the open sheet; the action has to end with Cancel to let the call
    // return.
    seams.dialogActions.push_back([](QDialog& dialog) {
        auto& sheet = dynamic_cast<ConfigSheet&>(dialog);
        for (int i = 0; i < sheet.PageCount(); ++i) {
            // Changes the tab bar's index instead of calling SetActivePage, so the sheet has to
            // follow the tab; ActiveIndex confirms that it did.
            sheet.Tabs()->setCurrentIndex(i); // a click on the tab
            QApplication::processEvents();
            ASSERT_EQ(sheet.ActiveIndex(), i);
            ExpectOnScreen(sheet, sheet.Page(i)->Caption());
        }
        test::PressCancel(dialog);
    });
    EXPECT_FALSE(RunConfigSheet(config, options, seams));

    SheetValues values = CopyIn(config, options.rasEntries);
    std::vector<std::pair<std::string, std::unique_ptr<QDialog>>> dialogs;
    dialogs.emplace_back("Dia_AddTime", std::make_unique<Dia_AddTime>(seams));
    dialogs.emplace_back("Dia_Add_Multitime", std::make_unique<Dia_Add_Multitime>(seams));
    dialogs.emplace_back("Dia_AddDomainExchange", std::make_unique<Dia_AddDomainExchange>(seams));
    dialogs.emplace_back("Dia_POP3Setting", std::make_unique<Dia_POP3Setting>(*values.pop3.Mailboxes[1], seams));
    dialogs.emplace_back("Dia_AddDomain", std::make_unique<Dia_AddDomain>(seams));
    dialogs.emplace_back("Dia_Rule", std::make_unique<Dia_Rule>(*values.rules.Rules[0], seams));
    dialogs.emplace_back("Dia_RuleIF", std::make_unique<Dia_RuleIF>(*values.rules.Rules[0]->IFs[0], seams));
    dialogs.emplace_back("DiaBlocklist", std::make_unique<DiaBlocklist>(values.spam.Spamservers[0]->Name, seams));
    dialogs.emplace_back("Dia_Listedit",
                         std::make_unique<Dia_Listedit>(values.spam.Blacklist.Subject, "Worte im Betreff", seams));
    dialogs.emplace_back("Dia_UniversalAdd", std::make_unique<Dia_UniversalAdd>(seams));
    ServiceManager manager;
    dialogs.emplace_back("Dia_Install_or_Remove",
                         std::make_unique<Dia_Install_or_Remove>(manager, "/usr/sbin/KavrinSrv", "", std::function<void()>{}, seams));
    for (auto& [name, dialog] : dialogs) {
        dialog->show();
        QApplication::processEvents();
        // Unlike ExpectNothingCutOff this does not enlarge the dialog first, so it is judged at
        // the size it opens with.
        ExpectOnScreen(*dialog, name);
        dialog->hide();
    }
}

// At 125 % on a 1024 x 768 screen, as on a small notebook.
TEST(Layout, At125PercentOnA1024x768ScreenTheSheetAndEveryDialogFit)
{
    // Scaling by 1.25 shrinks the room for the layout to about 819 x 614, from 1024 / 1.25 and 768
    // / 1.25.
    const Environment scaled(Environment::Values{{"QT_SCALE_FACTOR", "1.25"}, {"KAVRIN_TEST_SCREEN", "1024x768"}});
    std::string output;
    // Qt reads the factor when the application object is created, so the test binary is started
    // again as a child. The filter names another test than this one, which keeps the child from
    // starting itself over and over.
    EXPECT_EQ(test::RunCommand({fs::read_symlink("/proc/self/exe").string(),
                                "--gtest_filter=Layout.TheSheetAndEveryDialogFitTheScreen"},
                               &output),
              0)
        << output;
    // Google Test can also succeed when a filter matches nothing, so after a renaming the exit
    // code alone might hide that no test ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST(Layout, TheScreenshotProgramRendersEveryPageAndDialog)
{
    test::TempFolder folder;
    std::string output;
    ASSERT_EQ(test::RunCommand({(kBuild / "configui/ConfigScreenshots").string(), folder.path().string()}, &output), 0)
        << output;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        files.push_back(entry.path().filename().string());
        EXPECT_GT(fs::file_size(entry.path()), 2000u) << entry.path();
    }
    // The order of a directory listing is unspecified, and the comparison below needs a fixed one.
    std::sort(files.begin(), files.end());
    // The list has to match exactly, so a missing and an extra picture both fail. A new name goes
    // where std::sort puts it, by character code: the hyphen comes before the dot, so
    // sheet-4-Verbindung-ohne-pppd.png precedes sheet-4-Verbindung.png.
    EXPECT_EQ(files, (std::vector<std::string>{
                         "box-condition-text.png", "box-domain-missing.png", "box-field-pattern.png",
                         "box-field-range.png", "box-mailbox-password.png", "box-postmaster-incomplete.png",
                         "box-registry-not-saved.png", "box-registry-unavailable.png", "box-rule-address.png",
                         "box-rule-name.png", "box-service-create.png", "box-service-long-output.png",
                         "box-service-manager.png", "box-service-open.png", "box-service-remove.png",
                         "box-service-started.png", "box-wordlist-not-text.png", "box-wordlist-not-written.png",
                         "box-wordlist-unreadable.png", "dialog-AddDomain.png", "dialog-AddDomainExchange.png",
                         "dialog-AddMultitime.png", "dialog-AddTime.png", "dialog-Blocklist.png", "dialog-Listedit.png",
                         "dialog-POP3Setting.png", "dialog-Rule.png", "dialog-RuleIF.png", "dialog-Setup.png",
                         "dialog-UniversalAdd.png", "page-Ausgehend.png", "sheet-1-General.png",
                         "sheet-2-POP3-IMAP.png", "sheet-3-Exchange.png", "sheet-4-Verbindung-Dienst-ohne-Verbindungen.png",
                         "sheet-4-Verbindung-ohne-Verbindungen.png", "sheet-4-Verbindung-ohne-pppd.png",
                         "sheet-4-Verbindung.png", "sheet-5-Zeitplanung.png", "sheet-6-Antivirus.png",
                         "sheet-7-Regeln.png", "sheet-8-Spam.png", "sheet-9-Spezial.png"}));
}

} // namespace
} // namespace kavrin::configui
