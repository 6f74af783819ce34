// The Spam page with its server and word-list dialogs as the user drives
// them: the switch, the action and the operator, the sorted servers (a
// changed one moving to the end), the twelve count labels, and the
// word-list dialog's adding, removing, import and export, where a
// cancelled file dialog or a file that cannot be read or written leaves
// the list as it was.
#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/framework/WordListBox.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/pages/Prop_Spam.h"
#include "configui/sheet/ConfigSheet.h"
#include "configui/dialogs/Dia_ListeditIds.h"
#include "configui/dialogs/OneTextDialogsIds.h"
#include "configui/pages/Prop_SpamIds.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/configui/UiTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Click;
using test::Control;
using test::RecordingSeams;
using test::TypeInto;

// Collects the text of the labels at any depth below the dialog. Callers compare the whole list,
// so a label added to a dialog makes the comparison fail just as a changed text does.
QStringList LabelTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// Drives one word-list dialog without the page around it. The dialog is shown but not run modally,
// so a test goes on pressing buttons itself. m_dialog is declared last and so is destroyed first,
// while the seams it was given still exist.
class WordListDialog : public ::testing::Test {
protected:
    // The returned reference is good until the next Open or until m_dialog is reset. The tests
    // read dialog.m_list for the stored order and Shown() for the order on the screen.
    Dia_Listedit& Open(std::vector<std::string> list)
    {
        m_dialog = std::make_unique<Dia_Listedit>(std::move(list), "Worte im Betreff", m_seams);
        m_dialog->show();
        return *m_dialog;
    }
    QStringList Shown() const { return Control<WordListBox>(m_dialog.get(), ListeditId::List)->Lines(); }
    void Press(int id) const { Click(Control<QPushButton>(m_dialog.get(), id)); }
    // Import from the button to the list shown.
    void Import() const
    {
        // Press can return while the file is still being read, so the macro keeps the event loop
        // running until Importing() turns false, for at most 60 seconds. After a cancelled file
        // dialog nothing is running and the wait ends at once.
        Press(ListeditId::Import);
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->Importing(), 60000);
    }

    // Stands in for the file dialogs and message boxes: chosenFile is the user's answer, with no
    // value meaning cancelled, and messages collects the boxes shown. Messages pile up over a test
    // unless they are cleared.
    RecordingSeams m_seams;
    test::TempFolder m_folder;
    std::unique_ptr<Dia_Listedit> m_dialog;
};

TEST_F(WordListDialog, EntriesAreShownSortedAndAddedAsTyped)
{
    Dia_Listedit& dialog = Open({"Viagra", "Gewinnspiel"});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wortliste"));
    EXPECT_EQ(Control<QLabel>(&dialog, ListeditId::Heading)->text(), QStringLiteral("Worte im Betreff"));
    // Three texts are queued for four presses of Add. The list grows by three, so the last press
    // must add nothing.
    test::AnswerTextDialogs(m_seams, QStringLiteral("Hinzufügen"), OneTextId::Word, {" Kredit ", "", "Viagra"});
    for (int i = 0; i < 4; ++i)
        Press(ListeditId::Add);
    // Typed entries are stored exactly as given: the blanks around "Kredit" stay, and an empty
    // text and a second "Viagra" are both taken. An import treats its lines differently.
    EXPECT_EQ(dialog.m_list, (std::vector<std::string>{"Viagra", "Gewinnspiel", " Kredit ", "", "Viagra"}));
    EXPECT_EQ(Shown(), (QStringList{"", " Kredit ", "Gewinnspiel", "Viagra", "Viagra"}));

    Press(ListeditId::Remove); // nothing selected
    EXPECT_EQ(dialog.m_list.size(), 5u);
    // Row 2 shows "Gewinnspiel", which is entry 1 of m_list. Removing by row number would delete "
    // Kredit ", entry 2, so the row has to be led back to its own entry.
    Control<WordListBox>(&dialog, ListeditId::List)->setCurrentRow(2);
    Press(ListeditId::Remove);
    EXPECT_EQ(dialog.m_list, (std::vector<std::string>{"Viagra", " Kredit ", "", "Viagra"}));
}

// The list is filled in one step; it must show what adding the lines one
// by one shows, and each line must still lead to its own entry, equal
// texts included.
TEST_F(WordListDialog, AFilledListShowsWhatAddingOneByOneShowsAndRemovesTheSelectedEntry)
{
    // Upper and lower case, equal texts, an empty one, umlauts, "ß" beside "SS", two forms of
    // sigma, and two letters that take a surrogate pair each in a QString. These are the places
    // where two ways of sorting are likely to differ.
    const std::vector<std::string> words = {"b", "A", "a", "B", "a", "", "Ä", "a", "ß", "SS", "ς", "Σ", "𐐀", "𐐨"};
    // The reference list: each line is added singly with its index in words as its data, which
    // gives both the expected order and the expected entry behind each row.
    ItemListBox oneByOne(true);
    for (std::size_t i = 0; i < words.size(); ++i)
        oneByOne.AddLine(QString::fromStdString(words[i]), static_cast<int>(i));
    Dia_Listedit& dialog = Open(words);
    auto* box = Control<WordListBox>(&dialog, ListeditId::List);
    // Without equal lines a comparison of the data row by row would mean little, so the test stops
    // here if they differ. The data then also settles the order among equal texts, which the lines
    // cannot show.
    ASSERT_EQ(box->Lines(), oneByOne.Lines());
    for (int row = 0; row < box->count(); ++row)
        EXPECT_EQ(box->DataAt(row), oneByOne.DataAt(row)) << row;

    // The second of three equal lines is the fifth entry.
    const int second = static_cast<int>(box->Lines().indexOf("a")) + 1;
    // The three "a" are entries 2, 4 and 7, and equal texts keep their list order. The row after
    // the first "a" therefore has to carry 4.
    ASSERT_EQ(box->DataAt(second), 4);
    box->setCurrentRow(second);
    Press(ListeditId::Remove);
    // Here it shows which "a" went: without entry 4, "B" is followed directly by the empty text.
    // Had entry 2 been removed instead, "A" would be followed by "B".
    EXPECT_EQ(dialog.m_list,
              (std::vector<std::string>{"b", "A", "a", "B", "", "Ä", "a", "ß", "SS", "ς", "Σ", "𐐀", "𐐨"}));
}

TEST_F(WordListDialog, ImportReplacesTheListOnlyWithAFileThatCouldBeRead)
{
    const std::string file = m_folder / "liste.txt";
    // One file covers the line rules of an import: blanks around a word are cut off, an empty line
    // is skipped, and a repeated word is kept. Four lines become "Zebra", "Apfel", "Zebra".
    test::WriteTextFile(file, "Zebra\r\n  Apfel \r\n\r\nZebra\r\n");
    Dia_Listedit& dialog = Open({"alt"});
    Import(); // the file dialog cancelled
    EXPECT_EQ(dialog.m_list, std::vector<std::string>{"alt"});

    // A file that does not exist makes the reading itself fail, unlike the cancelled dialog above.
    // Here a box must appear, and the old list must still be there.
    m_seams.chosenFile = m_folder / "missing.txt";
    Import();
    EXPECT_EQ(dialog.m_list, std::vector<std::string>{"alt"});
    // Stops the test before messages[0] is read from an empty vector.
    ASSERT_EQ(m_seams.messages.size(), 1u);
    EXPECT_EQ(m_seams.messages[0].text,
              "Die Datei " + *m_seams.chosenFile + " kann nicht gelesen werden: No such file or directory");
    EXPECT_EQ(m_seams.messages[0].caption, "Fehler");
    EXPECT_EQ(m_seams.messages[0].icon, MessageIcon::Error);

    m_seams.chosenFile = file;
    Import();
    EXPECT_EQ(dialog.m_list, (std::vector<std::string>{"Zebra", "Apfel", "Zebra"})) << "in file order";
    EXPECT_EQ(Shown(), (QStringList{"Apfel", "Zebra", "Zebra"}));
    // The one message is still that of the missing file, so a successful import shows no box.
    EXPECT_EQ(m_seams.messages.size(), 1u);
}

// A long import runs beside the window: the window paints the old list
// while the file is read, every button but Cancel waits, and the file's
// list shows once it is read. A dialog closed during an import drops it.
TEST_F(WordListDialog, TheWindowPaintsWhileALongImportRunsAndClosingDropsIt)
{
    // The file has to be long enough that the import is still running while the checks below look
    // at the window. With a much smaller number the ASSERT on Importing() could fail on a fast
    // machine.
    constexpr int kWords = 300000;
    const std::string file = m_folder / "lang.txt";
    std::string text;
    // Counting down makes the file order the reverse of the numbers: the first line is wort299999,
    // while the sorted list begins with wort0. The two orders can then not be confused.
    for (int i = kWords - 1; i >= 0; --i)
        text += "wort" + std::to_string(i) + "\r\n";
    test::WriteTextFile(file, text);
    Dia_Listedit& dialog = Open({"alt"});
    // Names what is disabled at the moment: the ids of the four list buttons in the order of the
    // loop, then "OK" and "Cancel". An empty result means that all six can be used.
    const auto waiting = [&dialog] {
        QStringList off;
        for (const int id : {ListeditId::Add, ListeditId::Remove, ListeditId::Import, ListeditId::Export})
            if (!Control<QPushButton>(&dialog, id)->isEnabled())
                off << QString::number(id);
        if (!dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled())
            off << "OK";
        if (!dialog.Buttons()->button(QDialogButtonBox::Cancel)->isEnabled())
            off << "Cancel";
        return off;
    };

    m_seams.chosenFile = file;
    Press(ListeditId::Import);
    // The checks up to the wait below describe the state during the import, so they are worth
    // something only if it has not finished yet.
    ASSERT_TRUE(dialog.Importing());
    const QPixmap importing = dialog.grab();
    EXPECT_FALSE(importing.isNull());
    if (const char* folder = std::getenv("KAVRIN_TEST_PNG"))
        importing.save(QString::fromLocal8Bit(folder) + "/dialog-Listedit-importing.png");
    EXPECT_EQ(Shown(), QStringList{"alt"});
    // The numbers are the ids of Add, Remove, Import and Export. "Cancel" is missing from the list
    // because the user must be able to leave during a long import.
    EXPECT_EQ(waiting(), (QStringList{"1014", "1002", "1098", "1099", "OK"}));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.Importing(), 60000);
    // Checked with ASSERT because front() on an empty vector is undefined.
    ASSERT_EQ(dialog.m_list.size(), static_cast<std::size_t>(kWords));
    EXPECT_EQ(dialog.m_list.front(), "wort" + std::to_string(kWords - 1)) << "in file order";
    // The order is by text and not by number: wort10 follows wort1 and stands before wort2.
    EXPECT_EQ(Shown().mid(0, 3), (QStringList{"wort0", "wort1", "wort10"}));
    EXPECT_TRUE(waiting().isEmpty());
    EXPECT_TRUE(m_seams.messages.empty());

    Press(ListeditId::Import);
    // From here on m_dialog is used instead of the reference, since reset() below destroys the
    // dialog and leaves the reference dangling.
    ASSERT_TRUE(m_dialog->Importing());
    m_dialog->reject();
    // Destroys the dialog straight after its import was started and rejected, without waiting for
    // the reading to end. Neither step may bring up a message.
    m_dialog.reset();
    EXPECT_TRUE(m_seams.messages.empty());
}

TEST_F(WordListDialog, ExportWritesTheStoredOrderAndSaysWhenItFails)
{
    Dia_Listedit& dialog = Open({"Zebra", "Apfel"});
    Press(ListeditId::Export); // cancelled: nothing written, nothing said
    EXPECT_TRUE(m_seams.messages.empty());

    m_seams.chosenFile = m_folder / "export"; // the save dialog's default extension
    Press(ListeditId::Export);
    // The stored order is written, not the sorted one of the screen, and the last line ends in CR
    // LF too. The chosen name had no extension, yet the file is found as export.txt.
    EXPECT_EQ(test::ReadTextFile(m_folder / "export.txt"), "Zebra\r\nApfel\r\n");
    EXPECT_TRUE(m_seams.messages.empty());

    // The folder is missing, so the file cannot be created there.
    m_seams.chosenFile = m_folder / "no-such-folder/export.txt";
    Press(ListeditId::Export);
    ASSERT_EQ(m_seams.messages.size(), 1u);
    // rfind with position 0 is a test for "starts with". The reason after the colon is left out of
    // the comparison and only printed on failure.
    EXPECT_EQ(m_seams.messages[0].text.rfind("Die Datei " + *m_seams.chosenFile + " konnte nicht geschrieben werden: ",
                                            0),
              0u)
        << m_seams.messages[0].text;
    EXPECT_EQ(m_seams.messages[0].caption, "Fehler");
    EXPECT_EQ(dialog.m_list, (std::vector<std::string>{"Zebra", "Apfel"}));
}

// The dialog as the program shows it: opened from the Spam page of the
// whole sheet on a hundred thousand words, sorted, with its widest line
// (wherever it stands in the list) within reach of the scroll bar, and OK
// back to the page with the list counted. With KAVRIN_TEST_PNG set to a
// folder the dialog is saved there as it was shown.
TEST(WordListDialogInTheSheet, AHundredThousandWordsOpenFromTheSpamPageWithTheWidestLineInReach)
{
    // The index of the Spam tab in the sheet; it has to follow when pages are added or moved
    // before it.
    constexpr int kSpamPage = 7;
    RecordingSeams seams;
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    std::vector<std::string> words;
    // 7919 shares no factor with 100000, so the remainders run through 0 to 99999 once each in
    // mixed order: 0, 7919, 15838 and so on. The largest product, 99999 * 7919 = 791892081, still
    // fits an int of 32 bits.
    for (int i = 0; i < 100000; ++i)
        words.push_back("wort" + std::to_string(i * 7919 % 100000));
    const std::string widest(60, 'W');
    // Placed inside the list, at neither end, so that the widest line is found only by looking
    // beyond the first and last entries. It brings the count to 100001.
    words.insert(words.begin() + 5000, widest);
    config.Blacklist.Subject = words;
    SheetValues values = CopyIn(config, {});
    ConfigSheet sheet(values, SheetOptions{}, seams);
    sheet.show();
    sheet.Tabs()->setCurrentIndex(kSpamPage);
    // Queued before the button is clicked, because the dialog runs inside that click and the
    // action plays the user in it. The action must end by closing the dialog, here with OK.
    seams.dialogActions.push_back([&](QDialog& dialog) {
        auto* box = Control<WordListBox>(&dialog, ListeditId::List);
        const QStringList lines = box->Lines();
        ASSERT_EQ(lines.size(), 100001);
        EXPECT_EQ(lines.mid(0, 3), (QStringList{"wort0", "wort1", "wort10"}));
        // The sort ignores case: "W" and "w" count as equal and the second letter decides, "W"
        // after "o", which puts this line last. By character code the capital would put it first.
        EXPECT_EQ(lines.back(), QString::fromStdString(widest));
        EXPECT_EQ(box->WidestLine(), QString::fromStdString(widest));
        // Row 0 is the short "wort0", yet its size hint must have room for the widest line. The
        // width has to come from the whole list and not from the row that is asked.
        EXPECT_GE(box->sizeHintForIndex(box->model()->index(0, 0)).width(),
                  box->fontMetrics().horizontalAdvance(QString::fromStdString(widest)));
        // A maximum above 0 means that the lines are wider than the view and can be scrolled
        // sideways.
        EXPECT_GT(box->horizontalScrollBar()->maximum(), 0);
        if (const char* folder = std::getenv("KAVRIN_TEST_PNG")) {
            dialog.grab().save(QString::fromLocal8Bit(folder) + "/dialog-Listedit-100000.png");
            box->scrollToBottom();
            box->horizontalScrollBar()->setValue(box->horizontalScrollBar()->maximum());
            dialog.grab().save(QString::fromLocal8Bit(folder) + "/dialog-Listedit-100000-end.png");
        }
        test::Click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    test::Click(Control<QToolButton>(sheet.Page(kSpamPage), SpamId::BlackSubjectButton));
    EXPECT_EQ(seams.dialogsRun, 1);
    // The count is 100000 numbered words plus the wide one, so OK has carried the list back to the
    // page.
    EXPECT_EQ(Control<QLabel>(sheet.Page(kSpamPage), SpamId::BlackSubjectLabel)->text(),
              QStringLiteral("Worte im Betreff [100001]"));
}

// The tests fill m_values and queue their dialog actions first and then call Open(), because the
// page shows what the values hold at opening. Afterwards they compare the widgets with m_values.
class SpamPage : public test::PageTest<Prop_Spam, SpamValues> {
protected:
    QString Label(int id) const { return C<QLabel>(id)->text(); }
    // Gives the servers in the order of the stored vector, which differs from the sorted order of
    // the list box.
    std::vector<std::string> StoredServers() const
    {
        std::vector<std::string> names;
        for (const auto& s : m_values.Spamservers)
            names.push_back(s->Name);
        return names;
    }
    void AddServer(const std::string& name)
    {
        auto s = std::make_shared<Spamserver_Properties>();
        s->Name = name;
        m_values.Spamservers.push_back(s);
    }
};

TEST_F(SpamPage, EveryLabelShowsItsListsCountAtOpeningAndAfterEachEdit)
{
    // The whitelist and the blacklist get different counts for the same kind of word, 2 and 1
    // senders, 0 and 3 headers. A label wired to the wrong list would show the wrong number.
    m_values.Whitelist.Sender = {"kunde@partner.example", "@lieferant.example"};
    m_values.Blacklist.Sender = {"spam@example"};
    m_values.Blacklist.Header = {"X-Spam", "X-Bulk", "X-Junk"};
    // Actions are used up in the order they are queued, one for each dialog, so this one belongs
    // to the first list opened below. It sets m_list directly, as the buttons of the dialog have a
    // test of their own.
    m_seams.dialogActions.push_back([](QDialog& list) {
        EXPECT_EQ(Control<QLabel>(&list, ListeditId::Heading)->text(), QStringLiteral("Absender"));
        EXPECT_EQ(Control<WordListBox>(&list, ListeditId::List)->Lines(), QStringList{"spam@example"});
        auto& edit = dynamic_cast<Dia_Listedit&>(list);
        edit.m_list = {"a@example", "b@example"};
        test::PressOk(list);
    });
    // Empties the list and then cancels. The three headers must survive, which holds only if the
    // dialog edits a copy and the page takes it over on OK alone.
    m_seams.dialogActions.push_back([](QDialog& list) {
        EXPECT_EQ(Control<QLabel>(&list, ListeditId::Heading)->text(), QStringLiteral("Worte im Mailheader"));
        dynamic_cast<Dia_Listedit&>(list).m_list.clear();
        test::PressCancel(list);
    });
    Open();
    // Several texts are the same for the whitelist and the blacklist, so only the id tells which
    // label is meant.
    const std::pair<int, const char*> labels[] = {
        {1062, "Absender [2]"},          {1081, "Empfänger [0]"},
        {1083, "Worte im Betreff [0]"},  {1124, "Worte im Mailtext [0]"},
        {1085, "Name einer Dateianlage [0]"}, {1089, "Worte im Mailheader [0]"},
        {1128, "Absender [1]"},          {1132, "Worte im Mailheader [3]"},
    };
    for (const auto& [id, text] : labels)
        EXPECT_EQ(Label(id), QString::fromUtf8(text)) << id;
    Click(C<QAbstractButton>(1126)); // blacklist senders
    EXPECT_EQ(m_values.Blacklist.Sender, (std::vector<std::string>{"a@example", "b@example"}));
    EXPECT_EQ(Label(1128), QStringLiteral("Absender [2]"));
    EXPECT_EQ(Label(1062), QStringLiteral("Absender [2]"));
    Click(C<QAbstractButton>(1135)); // blacklist headers, cancelled
    EXPECT_EQ(m_values.Blacklist.Header.size(), 3u);
    EXPECT_EQ(Label(1132), QStringLiteral("Worte im Mailheader [3]"));
    EXPECT_EQ(C<QAbstractButton>(1061)->text(), QStringLiteral("..."));
}

TEST_F(SpamPage, ServersAreSortedAndAChangedOneMovesToTheEnd)
{
    AddServer("zen.example");
    AddServer("bl.example");
    AddServer("dnsbl.example");
    // Three dialogs follow in this order: a change taken with OK, a change cancelled, and a new
    // server taken with OK. The clicks below have to keep to it.
    m_seams.dialogActions.push_back([](QDialog& server) {
        EXPECT_EQ(server.windowTitle(), QStringLiteral("Spamblock Server Eigenschaften"));
        EXPECT_EQ(Control<QLineEdit>(&server, OneTextId::SpamZone)->text(), QStringLiteral("zen.example"));
        TypeInto(Control<QLineEdit>(&server, OneTextId::SpamZone), "zen2.example");
        test::PressOk(server);
    });
    m_seams.dialogActions.push_back([](QDialog& server) {
        TypeInto(Control<QLineEdit>(&server, OneTextId::SpamZone), "ignored.example");
        test::PressCancel(server);
    });
    m_seams.dialogActions.push_back([](QDialog& server) {
        EXPECT_EQ(Control<QLineEdit>(&server, OneTextId::SpamZone)->text(), QString());
        TypeInto(Control<QLineEdit>(&server, OneTextId::SpamZone), "aaa.example");
        test::PressOk(server);
    });
    Open();
    auto* list = C<ItemListBox>(SpamId::Servers);
    EXPECT_EQ(list->Lines(), (QStringList{"bl.example", "dnsbl.example", "zen.example"}));
    // Opening sorts the list box only, so entry 0 of the vector is still "zen.example", shown in
    // row 2. The copied pointer keeps this record alive after the page has put another in its
    // place.
    const auto old = m_values.Spamservers[0];
    list->setCurrentRow(2);
    Click(C<QPushButton>(SpamId::ChangeServer));
    // The changed record is taken out of the front and a new one is appended: zen, bl, dnsbl
    // becomes bl, dnsbl, zen2.
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"bl.example", "dnsbl.example", "zen2.example"}));
    EXPECT_EQ(old->Name, "zen.example") << "the old record is not changed";
    list->setCurrentRow(0);
    Click(C<QPushButton>(SpamId::ChangeServer));
    // A cancelled change must not move the record either; otherwise "bl.example" would now stand
    // last.
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"bl.example", "dnsbl.example", "zen2.example"}));
    Click(C<QPushButton>(SpamId::AddServer));
    EXPECT_EQ(list->Lines(), (QStringList{"aaa.example", "bl.example", "dnsbl.example", "zen2.example"}));
    list->setCurrentRow(1);
    Click(C<QPushButton>(SpamId::RemoveServer));
    // Row 1 was "bl.example", entry 0 of the vector. The new "aaa.example" is shown first but
    // stored last.
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"dnsbl.example", "zen2.example", "aaa.example"}));
}

TEST_F(SpamPage, TheSwitchTheActionAndTheOperatorMoveBothWays)
{
    m_values.Enable_Antispam = 1;
    m_values.Antispam_Mode = 5; // no button stands for it
    m_values.Spam_Operator = "spam@firma.example";
    AddServer("bl.example");
    // Waits for the click on AddServer further down; opening the page does not use it.
    m_seams.dialogActions.push_back([](QDialog& server) {
        TypeInto(Control<QLineEdit>(&server, OneTextId::SpamZone), "zen.example");
        test::PressOk(server);
    });
    Prop_Spam& page = Open();
    EXPECT_TRUE(C<QCheckBox>(SpamId::Enable)->isChecked());
    for (const int id : {SpamId::ToOperator, SpamId::MarkSubject, SpamId::Delete})
        EXPECT_FALSE(C<QRadioButton>(id)->isChecked()) << id;
    // OnKillActive takes the page's fields into the values. With no action button checked it has
    // to leave the 5 alone instead of storing some default.
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(m_values.Antispam_Mode, 5) << "kept until the user picks an action";

    TypeInto(C<QLineEdit>(SpamId::Operator), "junk@firma.example");
    Click(C<QPushButton>(SpamId::AddServer)); // a list refreshed: what was typed stays
    EXPECT_EQ(C<QLineEdit>(SpamId::Operator)->text(), QStringLiteral("junk@firma.example"));
    Click(C<QRadioButton>(SpamId::Delete));
    // The box was checked at opening because Enable_Antispam is 1, so one click switches it off
    // and 0 is stored.
    Click(C<QCheckBox>(SpamId::Enable));
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(m_values.Antispam_Mode, 2);
    EXPECT_EQ(m_values.Enable_Antispam, 0);
    EXPECT_EQ(m_values.Spam_Operator, "junk@firma.example");
}

// Every text of the page and its three dialogs, as the user reads them.
TEST_F(SpamPage, ThePageAndItsDialogsShowTheirTexts)
{
    Open();
    // The "&" marks the shortcut letter and is part of what text() returns, so the expected texts
    // have to contain it.
    const std::pair<int, const char*> buttons[] = {
        {SpamId::Enable, "Anti Spam Funktion einschalten"},
        {SpamId::ToOperator, "&Umleiten an den Spam-Operator"},
        {SpamId::MarkSubject, "&Empfänger mit \"[SPAM]\" im Betreff zustellen"},
        {SpamId::Delete, "Spam Email &löschen"},
        {SpamId::AddServer, "&Hinzufügen"},
        {SpamId::ChangeServer, "&Ändern"},
        {SpamId::RemoveServer, "&Entfernen"},
    };
    for (const auto& [id, text] : buttons)
        EXPECT_EQ(C<QAbstractButton>(id)->text(), QString::fromUtf8(text)) << id;
    for (const WordListRow& row : WordListRows())
        EXPECT_EQ(C<QAbstractButton>(row.buttonId)->text(), QStringLiteral("...")) << row.buttonId;
    QStringList groups;
    for (const QGroupBox* group : C<QCheckBox>(SpamId::Enable)->parentWidget()->findChildren<QGroupBox*>())
        groups << group->title();
    // findChildren follows the order in which the boxes were created, and sorting makes the
    // comparison independent of it.
    groups.sort();
    EXPECT_EQ(groups, (QStringList{"Diese DNS Open Relay / Blacklist Server nutzen", "Selbst definierte Blacklist",
                                   "Selbst definierte Whitelist", "Was mit Spam Emails passieren soll"}));

    DiaBlocklist server("bl.example", m_seams);
    EXPECT_EQ(server.windowTitle(), QStringLiteral("Spamblock Server Eigenschaften"));
    EXPECT_EQ(LabelTexts(server), QStringList{"DNS Domain der Liste:"});
    EXPECT_EQ(Control<QLineEdit>(&server, OneTextId::SpamZone)->text(), QStringLiteral("bl.example"));

    Dia_Listedit words({}, "Absender", m_seams);
    EXPECT_EQ(words.windowTitle(), QStringLiteral("Wortliste"));
    // The blank at the end of "Entfernen " is part of the expected text; the comparison is exact.
    const std::pair<int, const char*> wordButtons[] = {{ListeditId::Add, "Hinzufügen"},
                                                       {ListeditId::Remove, "Entfernen "},
                                                       {ListeditId::Import, "Import von Datei"},
                                                       {ListeditId::Export, "Export in Datei"}};
    for (const auto& [id, text] : wordButtons)
        EXPECT_EQ(Control<QPushButton>(&words, id)->text(), QString::fromUtf8(text)) << id;

    Dia_UniversalAdd word(m_seams);
    EXPECT_EQ(word.windowTitle(), QStringLiteral("Hinzufügen"));
    // This dialog consists of its edit field without any label, hence the empty list.
    EXPECT_EQ(LabelTexts(word), QStringList{});
    EXPECT_EQ(Control<QLineEdit>(&word, OneTextId::Word)->text(), QString());
}

TEST_F(SpamPage, ADoubleClickChangesAServerAndNothingSelectedChangesNothing)
{
    AddServer("zen.example");
    AddServer("bl.example");
    m_seams.dialogActions.push_back([](QDialog& server) {
        TypeInto(Control<QLineEdit>(&server, OneTextId::SpamZone), "bl2.example");
        test::PressOk(server);
    });
    Open();
    auto* list = C<ItemListBox>(SpamId::Servers);
    // Row -1 means no current row. Both buttons must then do nothing, not even open a dialog, and
    // the single queued action is still there for the double click.
    list->setCurrentRow(-1);
    Click(C<QPushButton>(SpamId::ChangeServer));
    Click(C<QPushButton>(SpamId::RemoveServer));
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"zen.example", "bl.example"}));
    EXPECT_EQ(m_seams.dialogsRun, 0);

    // The rectangle is in coordinates of the viewport, which is also the widget that receives the
    // mouse events of an item view. Row 0 is "bl.example".
    const QPoint first = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"zen.example", "bl2.example"}));
    EXPECT_EQ(list->Lines(), (QStringList{"bl2.example", "zen.example"}));
}

} // namespace
} // namespace kavrin::configui
