// The configuration sheet as the user drives it: pages built when first
// opened, a page that refuses to be left, a refused OK, Cancel that
// changes nothing, OK that takes only what the shown pages hold, the
// postmaster warning, and the setup's configure button on a registry file.
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/sheet/ConfigSheet.h"
#include "configui/pages/Prop_AdvancedIds.h"
#include "configui/pages/Prop_GeneralIds.h"
#include "configui/pages/Prop_POP3Ids.h"
#include "configui/pages/Prop_RulesIds.h"
#include "configui/pages/Prop_SMTPIds.h"
#include "configui/pages/Prop_ScheduleIds.h"
#include "configui/pages/Prop_SpamIds.h"
#include "core/registry/RegistryValueFunctions.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/configui/UiTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Control;
using test::RecordingSeams;

constexpr int kGeneral = 0;
constexpr int kPop3 = 1;
constexpr int kExchange = 2;
constexpr int kConnection = 3;
constexpr int kSchedule = 4;
constexpr int kRules = 6;
constexpr int kSpam = 7;
constexpr int kAdvanced = 8;

ConfigSheet& SheetOf(QDialog& dialog) { return dynamic_cast<ConfigSheet&>(dialog); }

TEST(ConfigSheet, PagesInTabOrderEachBuiltWhenFirstOpened)
{
    RecordingSeams seams;
    SheetValues values = CopyIn(test::SheetSampleConfiguration(), {"provider"});
    ConfigSheet sheet(values, SheetOptions{}, seams);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Kavrin Konfiguration"));
    std::vector<std::string> captions;
    for (int i = 0; i < sheet.PageCount(); ++i)
        captions.push_back(sheet.Page(i)->Caption());
    EXPECT_EQ(captions,
              (std::vector<std::string>{"General", "POP3/IMAP", "Exchange", "Verbindung", "Zeitplanung", "Antivirus",
                                        "Regeln", "Spam", "Spezial"}));
    for (int i = 0; i < sheet.PageCount(); ++i)
        EXPECT_FALSE(sheet.Page(i)->IsBuilt());

    sheet.show();
    EXPECT_TRUE(sheet.Page(kGeneral)->IsBuilt());
    EXPECT_FALSE(sheet.Page(kExchange)->IsBuilt());
    sheet.Tabs()->setCurrentIndex(kSchedule); // a click on the tab
    EXPECT_EQ(sheet.ActiveIndex(), kSchedule);
    EXPECT_TRUE(sheet.Page(kSchedule)->IsBuilt());
    EXPECT_FALSE(sheet.Page(kExchange)->IsBuilt());
    EXPECT_EQ(sheet.Buttons()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
}

TEST(ConfigSheet, APageWithAValueOutOfRangeCannotBeLeftNorTheSheetClosedWithOk)
{
    RecordingSeams seams;
    SheetValues values = CopyIn(test::SheetSampleConfiguration(), {});
    ConfigSheet sheet(values, SheetOptions{}, seams);
    sheet.show();
    test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::LogSize), "10001");

    sheet.Tabs()->setCurrentIndex(kExchange);
    EXPECT_EQ(sheet.ActiveIndex(), kGeneral);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), kGeneral);
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].text, "Bitte geben Sie eine ganze Zahl zwischen 0 und 10000 ein.");
    EXPECT_EQ(seams.messages[0].caption, "Kavrin Konfiguration");
    EXPECT_EQ(seams.messages[0].icon, MessageIcon::Warning);

    test::PressOk(sheet);
    EXPECT_TRUE(sheet.isVisible()) << "OK was refused";
    EXPECT_EQ(seams.messages.size(), 2u);

    test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::LogSize), "10000");
    test::PressOk(sheet);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(values.general.Max_Logfile_Length, 10000);
}

TEST(ConfigSheet, CancelLeavesTheConfigurationExactlyAsItWas)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    const Kavrin_Configuration original = config;
    RecordingSeams seams;
    seams.dialogActions.push_back([](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::Postmaster), "changed@firma.example");
        ASSERT_TRUE(sheet.SetActivePage(kPop3));
        auto* accounts = Control<ItemListBox>(sheet.Page(kPop3), Pop3Id::Accounts);
        accounts->setCurrentRow(0);
        test::Click(Control<QPushButton>(sheet.Page(kPop3), Pop3Id::ToggleAccount)); // a switched-off account on again
        EXPECT_EQ(accounts->Lines(), (QStringList{"imap.other.example / bert", "pop.provider.example / anna"}));
        ASSERT_TRUE(sheet.SetActivePage(kSchedule));
        test::Click(Control<QPushButton>(sheet.Page(kSchedule), ScheduleId::RemoveAllTimes)); // remove all times
        ASSERT_TRUE(sheet.SetActivePage(kRules));
        Control<ItemListBox>(sheet.Page(kRules), RulesId::List)->setCurrentRow(0);
        test::Click(Control<QPushButton>(sheet.Page(kRules), RulesId::MoveDown)); // a rule moved down
        ASSERT_TRUE(sheet.SetActivePage(kSpam));
        Control<ItemListBox>(sheet.Page(kSpam), SpamId::Servers)->setCurrentRow(0);
        test::Click(Control<QPushButton>(sheet.Page(kSpam), SpamId::RemoveServer)); // a server removed
        ASSERT_TRUE(sheet.SetActivePage(kAdvanced));
        auto* pairs = Control<ItemListBox>(sheet.Page(kAdvanced), AdvancedId::Pairs);
        pairs->setCurrentRow(0);
        test::Click(Control<QPushButton>(sheet.Page(kAdvanced), AdvancedId::RemovePair)); // remove a pair
        EXPECT_EQ(pairs->count(), 1);
        test::PressCancel(dialog);
    });
    EXPECT_FALSE(RunConfigSheet(config, SheetOptions{}, seams));
    EXPECT_TRUE(config.SameSettings(original));
    EXPECT_EQ(config.Schedule[0].get(), original.Schedule[0].get()) << "the very same records, in their order";
    EXPECT_TRUE(seams.messages.empty());
}

TEST(ConfigSheet, OkTakesTheShownPagesAndLeavesTheOthersAsLoaded)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    config.React_on_Exchange_Err2 = 3; // a value the box does not offer
    config.RasEntries.clear();         // the Connection page would find no names
    const Kavrin_Configuration original = config;
    RecordingSeams seams;
    seams.dialogActions.push_back([](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::LogSize), "250");
        test::PressOk(dialog);
    });
    ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
    EXPECT_EQ(config.Max_Logfile_Length, 250);
    Kavrin_Configuration expected = original;
    expected.Max_Logfile_Length = 250;
    EXPECT_TRUE(config.SameSettings(expected)) << "pages never shown give back what they were given";
    EXPECT_EQ(config.React_on_Exchange_Err2, 3);
    EXPECT_TRUE(config.Use_Dialup);
    EXPECT_EQ(config.Schedule[0]->Weekday, 4) << "the stored order, unsorted";
}

TEST(ConfigSheet, AnAccountSwitchedOffReachesTheConfigurationOnlyOnOk)
{
    for (const bool ok : {false, true}) {
        Kavrin_Configuration config = test::SheetSampleConfiguration();
        RecordingSeams seams;
        seams.dialogActions.push_back([ok](QDialog& dialog) {
            ConfigSheet& sheet = SheetOf(dialog);
            ASSERT_TRUE(sheet.SetActivePage(kPop3));
            auto* accounts = Control<ItemListBox>(sheet.Page(kPop3), Pop3Id::Accounts);
            accounts->setCurrentRow(static_cast<int>(accounts->Lines().indexOf("pop.provider.example / anna")));
            test::Click(Control<QPushButton>(sheet.Page(kPop3), Pop3Id::ToggleAccount));
            ok ? test::PressOk(dialog) : test::PressCancel(dialog);
        });
        EXPECT_EQ(RunConfigSheet(config, SheetOptions{}, seams), ok);
        EXPECT_EQ(config.Mailboxes[0]->Server, ok ? "!pop.provider.example" : "pop.provider.example");
    }
}

TEST(ConfigSheet, ShowingAndConfirmingEveryPageChangesNothing)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    config.RasEntries = {"isp"}; // the stored "provider" is no longer in the phone book
    const Kavrin_Configuration original = config;
    RecordingSeams seams;
    seams.dialogActions.push_back([](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        for (int i = 0; i < sheet.PageCount(); ++i)
            ASSERT_TRUE(sheet.SetActivePage(i)) << i;
        test::PressOk(dialog);
    });
    SheetOptions options;
    options.rasEntries = config.RasEntries;
    ASSERT_TRUE(RunConfigSheet(config, options, seams));
    Kavrin_Configuration expected = original;
    // The one change that viewing makes on purpose: the times in order.
    std::stable_sort(expected.Schedule.begin(), expected.Schedule.end(),
                     [](const auto& a, const auto& b) { return ScheduletimeLess(*a, *b); });
    EXPECT_TRUE(config.SameSettings(expected));
    EXPECT_EQ(config.DU_Connection, "provider");
    EXPECT_EQ(config.Internal_source_IP, "192.0.2.99");
    EXPECT_TRUE(seams.messages.empty());
}

// The sheet as a user opens it: shown, then one tab after the other. It
// has its final size from the start, every page fits it, and it stays on
// its screen, also when it was placed near an edge.
TEST(ConfigSheet, OpeningThePagesInOrderNeitherGrowsTheSheetNorMovesItOffItsScreen)
{
    RecordingSeams seams;
    SheetValues values = CopyIn(test::SheetSampleConfiguration(), {"provider", "vpn"});
    for (const bool nearTheBottom : {false, true}) {
        ConfigSheet sheet(values, SheetOptions{}, seams);
        const QRect screen = sheet.screen()->availableGeometry();
        if (nearTheBottom)
            sheet.move(screen.right() - 100, screen.bottom() - 60);
        sheet.show();
        QApplication::processEvents();
        const QSize first = sheet.size();
        auto onScreen = [&](const QWidget& w) {
            return screen.contains(QRect(w.mapToGlobal(QPoint(0, 0)), w.size()));
        };
        for (int i = 0; i < sheet.PageCount(); ++i) {
            const std::string page = sheet.Page(i)->Caption() + (nearTheBottom ? " (placed near the edge)" : "");
            sheet.Tabs()->setCurrentIndex(i); // a click on the tab
            QApplication::processEvents();
            ASSERT_EQ(sheet.ActiveIndex(), i) << page;
            EXPECT_EQ(sheet.size(), first) << page;
            EXPECT_TRUE(sheet.size().expandedTo(sheet.sizeHint()) == sheet.size()) << page << ": the page is squeezed";
            EXPECT_TRUE(screen.contains(sheet.frameGeometry())) << page;
            EXPECT_TRUE(onScreen(*sheet.Buttons()->button(QDialogButtonBox::Ok))) << page;
            EXPECT_TRUE(onScreen(*sheet.Buttons()->button(QDialogButtonBox::Cancel))) << page;
        }
    }
}

TEST(ConfigSheet, AnIncompletePostmasterIsSavedAsEnteredAfterOneWarning)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    RecordingSeams seams;
    seams.dialogActions.push_back([](QDialog& dialog) {
        test::TypeInto(Control<QLineEdit>(SheetOf(dialog).Page(kGeneral), GeneralId::Postmaster), "");
        test::PressOk(dialog);
    });
    ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
    EXPECT_EQ(config.Postmaster, "");
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].caption, "Konfiguration inkomplett");
    EXPECT_EQ(seams.messages[0].text.rfind("Die POSTMASTER Einstellung auf dem GENERAL Dialog ist inkomplett.", 0), 0u);
    EXPECT_EQ(seams.messages[0].icon, MessageIcon::Warning);
}

class ShowConfigSheetTest : public ::testing::Test {
protected:
    test::RegistryTestFolder m_registry;
    RecordingSeams m_seams;
};

TEST_F(ShowConfigSheetTest, OkSavesToTheRegistryAndAsksTheServiceToReload)
{
    test::SheetSampleConfiguration().SaveToRegistry();
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::Postmaster), "admin@firma.example");
        ASSERT_TRUE(sheet.SetActivePage(kExchange));
        test::TypeInto(Control<QLineEdit>(sheet.Page(kExchange), SmtpId::Server), "mail2.firma.example");
        test::PressOk(dialog);
    });
    ShowConfigSheet(m_seams);
    EXPECT_TRUE(m_seams.messages.empty());
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", ""), "admin@firma.example");
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Server", ""), "mail2.firma.example");
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false));
}

// While the sheet is open the service writes its own values; OK keeps them,
// and OK without a change asks the service for nothing.
TEST_F(ShowConfigSheetTest, OkKeepsWhatTheServiceWroteMeanwhileAndSignalsOnlyAChange)
{
    test::SheetSampleConfiguration().SaveToRegistry();
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "a changed postmaster" : "no change");
        SetRegistryBool("Kavrin", "General", "Updated", false);
        const std::uint32_t serviceUpdate = change ? 1700000002 : 1700000001;
        m_seams.dialogActions.push_back([&](QDialog& dialog) {
            SetRegistryDWORD("Kavrin", "Antivirus", "Last_Update", serviceUpdate);
            SetRegistryString("Kavrin", "General", "Current_Logfile_Date", change ? "20240302" : "20240301");
            if (change)
                test::TypeInto(Control<QLineEdit>(SheetOf(dialog).Page(kGeneral), GeneralId::Postmaster),
                               "admin@firma.example");
            test::PressOk(dialog);
        });
        ShowConfigSheet(m_seams);
        EXPECT_TRUE(m_seams.messages.empty());
        EXPECT_EQ(GetRegistryDWORD("Kavrin", "Antivirus", "Last_Update", 0), serviceUpdate);
        EXPECT_EQ(GetRegistryString("Kavrin", "General", "Current_Logfile_Date", ""),
                  change ? "20240302" : "20240301");
        EXPECT_EQ(GetRegistryBool("Kavrin", "General", "Updated", !change), change);
    }
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", ""), "admin@firma.example");
}

TEST_F(ShowConfigSheetTest, CancelSavesNothingAndKeepsAPendingReload)
{
    test::SheetSampleConfiguration().SaveToRegistry();
    Kavrin_Configuration before;
    before.LoadFromRegistryKey("Kavrin"); // the first load completes the stored defaults
    before.LoadFromRegistryKey("Kavrin");
    SetRegistryBool("Kavrin", "General", "Updated", true);
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        test::TypeInto(Control<QLineEdit>(SheetOf(dialog).Page(kGeneral), GeneralId::Postmaster),
                       "admin@firma.example");
        test::PressCancel(dialog);
    });
    ShowConfigSheet(m_seams);
    Kavrin_Configuration after;
    after.LoadFromRegistryKey("Kavrin");
    EXPECT_TRUE(after.SameSettings(before));
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false));
}

TEST_F(ShowConfigSheetTest, ARegistryThatCannotBeOpenedIsShownAndNoSheetOpens)
{
    SetRegistryPath((m_registry.folder() / "no-such-folder/registry.db").string());
    ShowConfigSheet(m_seams);
    EXPECT_EQ(m_seams.dialogsRun, 0);
    ASSERT_EQ(m_seams.messages.size(), 1u);
    EXPECT_EQ(m_seams.messages[0].caption, "Fehler");
    EXPECT_NE(m_seams.messages[0].text.find("no-such-folder/registry.db"), std::string::npos);
}

} // namespace
} // namespace kavrin::configui
