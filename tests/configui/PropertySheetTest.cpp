// The configuration sheet as the user drives it: pages built when first
// opened, a page that refuses to be left, a refused OK, Cancel that
// changes nothing, OK that takes only what the shown pages hold, the
// postmaster warning, the setup's configure button on a registry file (also
// one that cannot be written), and every button that opens a dialog.
#include "configui/dialogs/Dia_ListeditIds.h"
#include "configui/dialogs/Dia_RuleIds.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/logic/UiTexts.h"
#include "configui/logic/WordLists.h"
#include "configui/sheet/ConfigSheet.h"
#include "configui/pages/Prop_AdvancedIds.h"
#include "configui/pages/Prop_GeneralIds.h"
#include "configui/pages/Prop_POP3Ids.h"
#include "configui/pages/Prop_RulesIds.h"
#include "configui/pages/Prop_SMTPIds.h"
#include "configui/pages/Prop_ScheduleIds.h"
#include "configui/pages/Prop_SpamIds.h"
#include "core/FormatText.h"
#include "core/registry/RegistryValueFunctions.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/configui/UiTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Control;
using test::RecordingSeams;
using test::SheetOf;
using namespace test::sheetpage;

// A click on a button, after selecting the first line of a list when the
// button works on one (list 0: none).
void Press(const QWidget* root, int list, int button)
{
    // Select before clicking: the button acts on the list's current line at the moment of the
    // click, so choosing a line afterwards would come too late.
    if (list != 0)
        Control<QListWidget>(root, list)->setCurrentRow(0);
    // Looked up as QAbstractButton, so push buttons and other kinds of button go through the same
    // helper.
    test::Click(Control<QAbstractButton>(root, button));
}

// A button of a page that opens a dialog: the list whose line it needs
// selected, the dialog's title, and a button of that dialog that opens
// one more (0: none).
struct DialogButton {
    // Used both as tab index and as index for ConfigSheet::Page.
    int page;
    // This id and the button's are looked up inside the page; innerList and innerButton are looked
    // up inside the dialog that opens.
    int list;
    int button;
    // UTF-8 text that is compared with the whole window title, so it has to match to the letter.
    const char* title;
    // The three defaults let a row for a simple dialog end after its title; innerButton 0 is what
    // marks such a row.
    int innerList = 0;
    int innerButton = 0;
    const char* innerTitle = "";
};

// The one table of dialog buttons for two uses: PressEveryDialogButton walks through it, and the
// test that calls it derives from it how many dialogs must have run. The vector is built anew on
// each call, so keep it free of side effects. A new button that opens a dialog needs just a row
// here.
std::vector<DialogButton> DialogButtons()
{
    const char* const account = "POP3/IMAP Server Einstellungen";
    const char* const times = "Verbindungszeiten hinzufügen";
    const char* const zone = "Spamblock Server Eigenschaften";
    // The Change rows rely on the first line of their list being there. That holds through the
    // whole walk because the dialogs opened before them are cancelled and so take nothing out of
    // the lists.
    std::vector<DialogButton> buttons = {
        {kPop3, 0, Pop3Id::AddAccount, account},
        {kPop3, Pop3Id::Accounts, Pop3Id::ChangeAccount, account},
        {kPop3, 0, Pop3Id::AddDomain, "Domäne hinzufügen"},
        {kSchedule, 0, ScheduleId::AddTime, times},
        {kSchedule, 0, ScheduleId::AddMultiTime, times},
        {kRules, 0, RulesId::Add, "Regel", 0, RuleId::Add, "Bedingung"},
        {kRules, RulesId::List, RulesId::Change, "Regel", RuleId::Conditions, RuleId::Change, "Bedingung"},
        {kSpam, 0, SpamId::AddServer, zone},
        {kSpam, SpamId::Servers, SpamId::ChangeServer, zone},
        {kAdvanced, 0, AdvancedId::AddPair, "Automatische Domainersetzung"},
    };
    // The word list buttons come from the program's own table, so a list added there is tested
    // without a change here. Such a row expects two dialogs, "Wortliste" and, from its add button,
    // "Hinzufügen".
    for (const WordListRow& row : WordListRows())
        buttons.push_back({kSpam, 0, row.buttonId, "Wortliste", 0, ListeditId::Add, "Hinzufügen"});
    return buttons;
}

// Turns to each page as a click on its tab does and presses each button
// that opens a dialog: the dialog (and the one it opens in turn) must come
// up, and is cancelled. Then cancels the sheet.
void PressEveryDialogButton(RecordingSeams& seams, QDialog& dialog)
{
    ConfigSheet& sheet = SheetOf(dialog);
    for (const DialogButton& b : DialogButtons()) {
        sheet.Tabs()->setCurrentIndex(b.page); // a click on the tab
        // A failed ASSERT returns from this helper: on a wrong page the button lookups below would
        // make no sense.
        ASSERT_EQ(sheet.ActiveIndex(), b.page);
        // The loop runs the same lines for each row, so a failure is told apart only by this page
        // caption and button text.
        SCOPED_TRACE(sheet.Page(b.page)->Caption() + ": " +
                     Control<QAbstractButton>(sheet.Page(b.page), b.button)->text().toStdString());
        // Collects the titles in the order in which the dialogs come up. The actions below hold it
        // by reference, so they must not outlive this turn of the loop.
        std::vector<QString> opened;
        seams.dialogActions.push_back([&](QDialog& shown) {
            opened.push_back(shown.windowTitle());
            if (b.innerButton != 0) {
                // Queued from within the outer dialog's action, directly before the click that
                // needs it, so the next dialog to come up is answered by this one.
                seams.dialogActions.push_back([&](QDialog& inner) {
                    opened.push_back(inner.windowTitle());
                    test::PressCancel(inner);
                });
                Press(&shown, b.innerList, b.innerButton);
            }
            test::PressCancel(shown);
        });
        // Comes back once the opened dialogs have been cancelled, so the titles are complete when
        // they are compared below.
        Press(sheet.Page(b.page), b.list, b.button);
        // For the add button of the rules page this becomes "Regel", "Bedingung"; for adding a
        // domain, which has no inner button, just "Domäne hinzufügen". Comparing the whole vector
        // also catches a dialog that came up twice or not at all.
        std::vector<QString> expected{QString::fromUtf8(b.title)};
        if (b.innerButton != 0)
            expected.push_back(QString::fromUtf8(b.innerTitle));
        EXPECT_EQ(opened, expected);
        // A leftover action would otherwise answer the dialog of the next row, which would shift
        // the failures to the wrong buttons and use references to variables that are gone.
        seams.dialogActions.clear(); // the answers of dialogs that did not come up
    }
    test::PressCancel(dialog);
}

// Captions must be available before a page is built, because the tabs need them at once, while the
// controls of a page are created only when it is first turned to.
TEST(ConfigSheet, PagesInTabOrderEachBuiltWhenFirstOpened)
{
    RecordingSeams seams;
    // The sheet works on these values by reference and writes them on OK, so they are declared
    // first and outlive it.
    SheetValues values = CopyIn(test::SheetSampleConfiguration(), {"provider"});
    ConfigSheet sheet(values, SheetOptions{}, seams);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Kavrin Konfiguration"));
    std::vector<std::string> captions;
    for (int i = 0; i < sheet.PageCount(); ++i)
        captions.push_back(sheet.Page(i)->Caption());
    EXPECT_EQ(captions,
              (std::vector<std::string>{"General", "POP3/IMAP", "Exchange", "Verbindung", "Zeitplanung", "Antivirus",
                                        "Regeln", "Spam", "Spezial"}));
    // Reading the captions above must not have built a page either.
    for (int i = 0; i < sheet.PageCount(); ++i)
        EXPECT_FALSE(sheet.Page(i)->IsBuilt());

    sheet.show();
    EXPECT_TRUE(sheet.Page(kGeneral)->IsBuilt());
    EXPECT_FALSE(sheet.Page(kExchange)->IsBuilt());
    // Jumps over the pages in between. Exchange, index 2, lies between General at 0 and
    // Zeitplanung at 4 and has to stay unbuilt.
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
    // One above the upper limit of 10000, so a limit that is off by one would be noticed.
    test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::LogSize), "10001");

    // The tab bar changes its index by itself before the sheet can object. The sheet then has to
    // turn it back, which is why both its own index and that of the tab bar are checked.
    sheet.Tabs()->setCurrentIndex(kExchange);
    EXPECT_EQ(sheet.ActiveIndex(), kGeneral);
    EXPECT_EQ(sheet.Tabs()->currentIndex(), kGeneral);
    // Exactly one message: turning the tab back is a change of index too and must not set off the
    // check a second time.
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].text, "Bitte geben Sie eine ganze Zahl zwischen 0 und 10000 ein.");
    EXPECT_EQ(seams.messages[0].caption, "Kavrin Konfiguration");
    EXPECT_EQ(seams.messages[0].icon, MessageIcon::Warning);

    // OK runs the same check on the active page, so the second message comes and the sheet stays
    // open.
    test::PressOk(sheet);
    EXPECT_TRUE(sheet.isVisible()) << "OK was refused";
    EXPECT_EQ(seams.messages.size(), 2u);

    // The limit itself is allowed: 10000 passes where 10001 was refused.
    test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::LogSize), "10000");
    test::PressOk(sheet);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Accepting the sheet has written the typed number into the values it was given.
    EXPECT_EQ(values.general.Max_Logfile_Length, 10000);
}

TEST(ConfigSheet, CancelLeavesTheConfigurationExactlyAsItWas)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    // A plain copy holds the same schedule records as config, not new ones; the pointer comparison
    // after the run depends on that.
    const Kavrin_Configuration original = config;
    RecordingSeams seams;
    // Runs when RunConfigSheet brings the sheet up, and so must be queued before that call.
    seams.dialogActions.push_back([](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        test::TypeInto(Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::Postmaster), "changed@firma.example");
        ASSERT_TRUE(sheet.SetActivePage(kPop3));
        auto* accounts = Control<ItemListBox>(sheet.Page(kPop3), Pop3Id::Accounts);
        // The list is sorted, so row 0 is the switched-off account of bert and not the first
        // stored mailbox.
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
        // Shows that the edit did reach the list on the page; without such a check Cancel might
        // simply have had nothing to discard.
        EXPECT_EQ(pairs->count(), 1);
        test::PressCancel(dialog);
    });
    // False stands for a sheet that was not accepted; the caller has nothing to save then.
    EXPECT_FALSE(RunConfigSheet(config, SheetOptions{}, seams));
    EXPECT_TRUE(config.SameSettings(original));
    // Equal settings would also pass if the records had been replaced by equal ones. Comparing the
    // pointers shows that removing the times emptied the sheet's own list and left that of the
    // configuration alone.
    EXPECT_EQ(config.Schedule[0].get(), original.Schedule[0].get()) << "the very same records, in their order";
    EXPECT_TRUE(seams.messages.empty());
}

TEST(ConfigSheet, OkTakesTheShownPagesAndLeavesTheOthersAsLoaded)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    // If a page that was never shown were read back from its controls, a value without an entry in
    // the box would be lost. The empty phone book below lays the same trap for the Connection
    // page.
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
    // Expected is the loaded state with the one typed field changed, so any other field touched by
    // OK makes the comparison fail.
    Kavrin_Configuration expected = original;
    expected.Max_Logfile_Length = 250;
    EXPECT_TRUE(config.SameSettings(expected)) << "pages never shown give back what they were given";
    EXPECT_EQ(config.React_on_Exchange_Err2, 3);
    EXPECT_TRUE(config.Use_Dialup);
    // The Schedule page sorts its times when it is shown. Here it stays closed, so the record with
    // weekday 4 is still first.
    EXPECT_EQ(config.Schedule[0]->Weekday, 4) << "the stored order, unsorted";
}

TEST(ConfigSheet, AnAccountSwitchedOffReachesTheConfigurationOnlyOnOk)
{
    // The same clicks with both endings: Cancel must leave the server name alone, OK must carry
    // the change over.
    for (const bool ok : {false, true}) {
        Kavrin_Configuration config = test::SheetSampleConfiguration();
        RecordingSeams seams;
        seams.dialogActions.push_back([ok](QDialog& dialog) {
            ConfigSheet& sheet = SheetOf(dialog);
            ASSERT_TRUE(sheet.SetActivePage(kPop3));
            auto* accounts = Control<ItemListBox>(sheet.Page(kPop3), Pop3Id::Accounts);
            // Found by its text, because the sorted list puts the account of mailbox 0 below the
            // one on imap.other.example.
            accounts->setCurrentRow(static_cast<int>(accounts->Lines().indexOf("pop.provider.example / anna")));
            test::Click(Control<QPushButton>(sheet.Page(kPop3), Pop3Id::ToggleAccount));
            ok ? test::PressOk(dialog) : test::PressCancel(dialog);
        });
        EXPECT_EQ(RunConfigSheet(config, SheetOptions{}, seams), ok);
        // A switched-off account is stored with an exclamation mark before the server name:
        // pop.provider.example becomes !pop.provider.example. The mailbox keeps its place and its
        // other data.
        EXPECT_EQ(config.Mailboxes[0]->Server, ok ? "!pop.provider.example" : "pop.provider.example");
    }
}

TEST(ConfigSheet, ShowingAndConfirmingEveryPageChangesNothing)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    // The box on the Connection page can now offer only "isp", so the stored name survives only if
    // the page keeps a value it does not find.
    config.RasEntries = {"isp"}; // the stored "provider" is no longer in the phone book
    const Kavrin_Configuration original = config;
    RecordingSeams seams;
    // Turning to a page builds and fills it, and leaving it reads it back. After the loop each
    // page has been through that, with OK as the last step.
    seams.dialogActions.push_back([](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        for (int i = 0; i < sheet.PageCount(); ++i)
            ASSERT_TRUE(sheet.SetActivePage(i)) << i;
        test::PressOk(dialog);
    });
    SheetOptions options;
    // The sheet takes the phone book names from its options, so the shortened list has to be
    // passed here as well.
    options.rasEntries = config.RasEntries;
    ASSERT_TRUE(RunConfigSheet(config, options, seams));
    Kavrin_Configuration expected = original;
    // The one change that viewing makes on purpose: the times in order.
    std::stable_sort(expected.Schedule.begin(), expected.Schedule.end(),
                     [](const auto& a, const auto& b) { return ScheduletimeLess(*a, *b); });
    // Compared with the sorted copy: the order of the times may differ from what was loaded,
    // nothing else may.
    EXPECT_TRUE(config.SameSettings(expected));
    // Neither cleared nor replaced by "isp", the only name on offer.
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
    // Each pass makes a new sheet on the same values. That works because neither pass presses OK.
    for (const bool nearTheBottom : {false, true}) {
        ConfigSheet sheet(values, SheetOptions{}, seams);
        // The available area leaves out taskbars and the like, so it is a stricter bound than the
        // full screen.
        const QRect screen = sheet.screen()->availableGeometry();
        // Puts the top left corner 100 pixels from the right and 60 from the bottom edge. The
        // sheet is larger than that and would stick out, so showing it has to pull it back.
        if (nearTheBottom)
            sheet.move(screen.right() - 100, screen.bottom() - 60);
        sheet.show();
        // Lets the pending show, move and layout events run, or the size read next might not be
        // the final one.
        QApplication::processEvents();
        const QSize first = sheet.size();
        // A button's position is relative to its parent, so it has to be mapped to the screen
        // before the two rectangles can be compared.
        auto onScreen = [&](const QWidget& w) {
            return screen.contains(QRect(w.mapToGlobal(QPoint(0, 0)), w.size()));
        };
        for (int i = 0; i < sheet.PageCount(); ++i) {
            const std::string page = sheet.Page(i)->Caption() + (nearTheBottom ? " (placed near the edge)" : "");
            sheet.Tabs()->setCurrentIndex(i); // a click on the tab
            QApplication::processEvents();
            ASSERT_EQ(sheet.ActiveIndex(), i) << page;
            EXPECT_EQ(sheet.size(), first) << page;
            // expandedTo takes the larger width and the larger height. A sheet of 500 x 400 with a
            // hint of 480 x 420 would give 500 x 420, which differs from its size, so the test
            // fails when the hint is larger in either direction.
            EXPECT_TRUE(sheet.size().expandedTo(sheet.sizeHint()) == sheet.size()) << page << ": the page is squeezed";
            // The frame rectangle includes title bar and borders, so these must be on the screen
            // too.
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
    // True although a warning came up: unlike a number out of range, an incomplete postmaster does
    // not refuse OK.
    ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
    EXPECT_EQ(config.Postmaster, "");
    ASSERT_EQ(seams.messages.size(), 1u);
    EXPECT_EQ(seams.messages[0].caption, "Konfiguration inkomplett");
    // rfind from position 0 finds the text only at the very start, so this tests the beginning of
    // the message and leaves the rest open.
    EXPECT_EQ(seams.messages[0].text.rfind("Die POSTMASTER Einstellung auf dem GENERAL Dialog ist inkomplett.", 0), 0u);
    EXPECT_EQ(seams.messages[0].icon, MessageIcon::Warning);
}

// googletest makes a new fixture object for each test, so neither registry contents nor recorded
// messages pass from one test to the next. Within a test the seams add up over several sheets,
// which the counts below have to allow for.
class ShowConfigSheetTest : public ::testing::Test {
protected:
    test::RegistryTestFolder m_registry;
    RecordingSeams m_seams;
};

TEST_F(ShowConfigSheetTest, OkSavesToTheRegistryAndAsksTheServiceToReload)
{
    // ShowConfigSheet is given no configuration and loads it from the registry, so the sample has
    // to be stored first.
    ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry());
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
    // This flag is how the running service is told to load its configuration again.
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false));
}

// While the sheet is open the service writes its own values; OK keeps them,
// and OK without a change asks the service for nothing.
TEST_F(ShowConfigSheetTest, OkKeepsWhatTheServiceWroteMeanwhileAndSignalsOnlyAChange)
{
    ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry());
    // The pass without a change comes first, while the postmaster is still the stored one. After
    // the second pass it would already be the address typed here.
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "a changed postmaster" : "no change");
        // Reset for each pass, so a true found afterwards can only come from this OK.
        ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", false));
        // Different in each pass, so a value left over from the first cannot satisfy the second.
        const std::uint32_t serviceUpdate = change ? 1700000002 : 1700000001;
        m_seams.dialogActions.push_back([&](QDialog& dialog) {
            // Written while the sheet is open, after it loaded its configuration. An OK that saved
            // the whole loaded copy would put the old value back over this one.
            ASSERT_TRUE(SetRegistryDWORD("Kavrin", "Antivirus", "Last_Update", serviceUpdate));
            ASSERT_TRUE(SetRegistryString("Kavrin", "General", "Current_Logfile_Date", change ? "20240302" : "20240301"));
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
        // The default is the opposite of what is expected, so a missing entry fails the test
        // instead of passing it.
        EXPECT_EQ(GetRegistryBool("Kavrin", "General", "Updated", !change), change);
    }
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", ""), "admin@firma.example");
}

TEST_F(ShowConfigSheetTest, CancelSavesNothingAndKeepsAPendingReload)
{
    ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry());
    Kavrin_Configuration before;
    before.LoadFromRegistryKey("Kavrin"); // the first load completes the stored defaults
    before.LoadFromRegistryKey("Kavrin");
    // Stands for a reload that was asked for earlier and that the service has not yet dealt with.
    ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", true));
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        test::TypeInto(Control<QLineEdit>(SheetOf(dialog).Page(kGeneral), GeneralId::Postmaster),
                       "admin@firma.example");
        test::PressCancel(dialog);
    });
    ShowConfigSheet(m_seams);
    Kavrin_Configuration after;
    after.LoadFromRegistryKey("Kavrin");
    // Read afresh from the registry, so the comparison covers what is stored and not what the
    // sheet held in memory.
    EXPECT_TRUE(after.SameSettings(before));
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false));
}

// The sheet as both programs show it (measured before it is shown): every
// button that opens a dialog opens it, with the sheet of the setup's
// configure button and with the administrator's texts.
TEST_F(ShowConfigSheetTest, EveryButtonThatOpensADialogOpensIt)
{
    ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry());
    m_seams.dialogActions.push_back([this](QDialog& dialog) { PressEveryDialogButton(m_seams, dialog); });
    ShowConfigSheet(m_seams);
    // One for the sheet, two for a row with an inner dialog, one for any other. The fixed rows
    // alone give 1 + 8 + 2 * 2 = 13, and each word list adds two.
    int dialogs = 1; // the sheet
    for (const DialogButton& b : DialogButtons())
        dialogs += b.innerButton != 0 ? 2 : 1;
    EXPECT_EQ(m_seams.dialogsRun, dialogs);

    Kavrin_Configuration config = test::SheetSampleConfiguration();
    // Only the sheet's own texts differ here; the titles expected of the opened dialogs stay the
    // same as in the first run.
    const SheetOptions admin{TextId::AdminConfigurationTitle, TextId::AdminPostmasterIncomplete,
                             TextId::AdminConfigurationIncomplete, {"provider"}, ""};
    m_seams.dialogActions.push_back([this](QDialog& dialog) { PressEveryDialogButton(m_seams, dialog); });
    // False because PressEveryDialogButton ends by cancelling the sheet.
    EXPECT_FALSE(RunConfigSheet(config, admin, m_seams));
    EXPECT_TRUE(m_seams.messages.empty());
}

// A user who may read the registry but not write it (in the service's
// group) presses OK: the sheet says the change was not saved and stays
// open with what was typed; nothing of the change reaches the file.
TEST_F(ShowConfigSheetTest, OkOnARegistryThatCannotBeWrittenSaysSoAndKeepsTheSheetOpen)
{
    ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry());
    // Read before the change to compare with at the end; the sample has to be saved first too, as
    // nothing can be written after the reopening.
    const std::string stored = GetRegistryString("Kavrin", "SMTP", "Postmaster", "");
    ASSERT_TRUE(m_registry.ReopenReadOnly());
    m_seams.dialogActions.push_back([this](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        auto* postmaster = Control<QLineEdit>(sheet.Page(kGeneral), GeneralId::Postmaster);
        test::TypeInto(postmaster, "admin@firma.example");
        ASSERT_TRUE(sheet.SetActivePage(kExchange));
        test::TypeInto(Control<QLineEdit>(sheet.Page(kExchange), SmtpId::Server), "mail2.firma.example");
        // The save is tried while the sheet is still open, so the refusal can be checked here,
        // within the same action.
        test::PressOk(dialog);
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_EQ(m_seams.messages.size(), 1u);
        EXPECT_EQ(m_seams.messages[0].text, FormatText(texts::kRegistryNotSaved, m_registry.file()));
        EXPECT_EQ(m_seams.messages[0].caption, "Fehler");
        EXPECT_EQ(m_seams.messages[0].icon, MessageIcon::Error);
        // The General page is no longer the active one, yet its field still exists and holds the
        // typed text.
        EXPECT_EQ(postmaster->text(), QStringLiteral("admin@firma.example"));
        EXPECT_EQ(sheet.ActiveIndex(), kExchange);

        test::PressOk(dialog); // once more: the same answer
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(m_seams.messages.size(), 2u);
        // A refused OK leaves the dialog running, so it takes Cancel to let ShowConfigSheet
        // return.
        test::PressCancel(dialog);
    });
    ShowConfigSheet(m_seams);
    // One run for both attempts: the sheet stayed open and was not closed and shown again.
    EXPECT_EQ(m_seams.dialogsRun, 1);
    EXPECT_EQ(m_seams.messages.size(), 2u) << "Cancel adds nothing";
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", ""), stored);
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Server", ""), "exchange.firma.example");
    EXPECT_FALSE(GetRegistryBool("Kavrin", "General", "Updated", false));
}

TEST_F(ShowConfigSheetTest, ARegistryThatCannotBeOpenedIsShownAndNoSheetOpens)
{
    // The folder does not exist, so no registry file can be opened or created at this path.
    SetRegistryPath((m_registry.folder() / "no-such-folder/registry.db").string());
    ShowConfigSheet(m_seams);
    EXPECT_EQ(m_seams.dialogsRun, 0);
    ASSERT_EQ(m_seams.messages.size(), 1u);
    EXPECT_EQ(m_seams.messages[0].caption, "Fehler");
    // The user must learn which file failed. Only the end of the path is compared, since the part
    // before it belongs to the test folder.
    EXPECT_NE(m_seams.messages[0].text.find("no-such-folder/registry.db"), std::string::npos);
}

} // namespace
} // namespace kavrin::configui
