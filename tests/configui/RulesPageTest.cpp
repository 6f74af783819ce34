// The Rules page with its rule and condition dialogs as the user drives
// them: rules in their stored order and moved, conditions listed sorted,
// the rule dialog's checks (a long stored name shown whole and refused
// until it fits), and a rule left as it was when its dialog is cancelled,
// whatever was done to its conditions.
#include "configui/dialogs/Dia_Rule.h"
#include "configui/dialogs/Dia_RuleIF.h"
#include "configui/dialogs/RuleEditors.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/pages/Prop_Rules.h"
#include "configui/dialogs/Dia_RuleIFIds.h"
#include "configui/dialogs/Dia_RuleIds.h"
#include "configui/pages/Prop_RulesIds.h"
#include "tests/configui/UiTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Click;
using test::Control;
using test::RecordingSeams;
using test::TypeInto;

// The numbers used with it below are 0 recipient, 1 sender, 2 subject, 4 body and 5 header, as the
// radio buttons and list lines of the tests show. Other numbers serve as unknown kinds.
std::shared_ptr<DisRuleIF> Condition(int type, const std::string& text, bool invert = false)
{
    auto c = std::make_shared<DisRuleIF>();
    c->IFtype = type;
    c->IF_Parameter = text;
    c->Invert = invert;
    return c;
}

// The rule shares the condition objects passed in. A test that keeps its own pointer to a
// condition can therefore see whether the object itself was changed.
std::shared_ptr<DisRule> Rule(const std::string& name, std::vector<std::shared_ptr<DisRuleIF>> conditions)
{
    auto r = std::make_shared<DisRule>();
    r->Name = name;
    r->IFs = std::move(conditions);
    r->THEN_Parameter = "vertrieb@firma.example";
    return r;
}

// Selects by text, since a sorted list gives no fixed row for a condition.
void SelectLine(ItemListBox* list, const QString& line)
{
    const auto row = list->Lines().indexOf(line);
    // indexOf gives -1 for a missing line, and setting that as current row would just clear the
    // selection. The next click would then do nothing, and the test would fail far from the cause;
    // googletest reports the exception as a failure instead.
    if (row < 0)
        throw std::runtime_error("no line " + line.toStdString());
    list->setCurrentRow(static_cast<int>(row));
}

TEST(Dia_RuleIF, StoredValuesComeInAndTheTypedOnesGoBack)
{
    RecordingSeams seams;
    DisRuleIF stored;
    stored.IFtype = 4;
    stored.IF_Parameter = "Angebot";
    stored.Invert = true;
    stored.CheckTextIfSmaller = true;
    stored.CheckTextIfSmallerThan = 50;
    // The dialog edits its own m_condition; stored is only the starting point and is reused
    // further down.
    Dia_RuleIF dialog(stored, seams);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bedingung"));
    EXPECT_TRUE(Control<QRadioButton>(&dialog, RuleIfId::Body)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(&dialog, RuleIfId::WhenNot)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(&dialog, RuleIfId::SizeLimit)->text(), QStringLiteral("50"));

    Click(Control<QRadioButton>(&dialog, RuleIfId::Sender)); // sender: the size stays editable
    Click(Control<QRadioButton>(&dialog, RuleIfId::When));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, RuleIfId::SizeLimit)->isEnabled());
    TypeInto(Control<QLineEdit>(&dialog, RuleIfId::Text), " Chef@Firma ");
    // Not a number at all, so the message asks for a whole number without naming a range.
    TypeInto(Control<QLineEdit>(&dialog, RuleIfId::SizeLimit), "zehn");
    test::PressOk(dialog);
    // Rejected is also the result of a dialog that has not finished yet, so this says that OK did
    // not accept it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(seams.Texts(), std::vector<std::string>{"Bitte geben Sie eine ganze Zahl ein."});
    TypeInto(Control<QLineEdit>(&dialog, RuleIfId::SizeLimit), "10");
    test::PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_condition.IFtype, 1);
    EXPECT_FALSE(dialog.m_condition.Invert);
    // The blanks around the text are part of what is searched for and must not be trimmed.
    EXPECT_EQ(dialog.m_condition.IF_Parameter, " Chef@Firma ") << "taken as typed";
    EXPECT_EQ(dialog.m_condition.CheckTextIfSmallerThan, 10);
    EXPECT_TRUE(dialog.m_condition.CheckTextIfSmaller);

    // Changes the source for a second dialog; the first one is finished and is not affected.
    stored.IFtype = 9; // a kind no button stands for
    Dia_RuleIF unknown(stored, seams);
    for (const int id : {RuleIfId::Recipient, RuleIfId::Sender, RuleIfId::Subject, RuleIfId::AttachmentName,
                         RuleIfId::Body, RuleIfId::Header})
        EXPECT_FALSE(Control<QRadioButton>(&unknown, id)->isChecked()) << id;
    test::PressOk(unknown);
    // With no radio button chosen, OK keeps the stored number instead of falling back to one of
    // the known kinds.
    EXPECT_EQ(unknown.m_condition.IFtype, 9);
}

class RuleDialog : public test::DialogTest<Dia_Rule> {
protected:
    // Made from m_seams, which belongs to the base class and so exists before this member is
    // initialised.
    RuleEditors m_editors{m_seams, nullptr};
};

TEST_F(RuleDialog, ConditionsAreListedSortedAndTheRadiosMapToTheRule)
{
    // Chosen so that stored and sorted order differ. Type 7 has no text of its own and yields the
    // empty line that is listed first; the inverted condition starts with NICHT and goes last.
    auto rule = Rule("Vertrieb", {Condition(2, "Angebot"), Condition(0, "vertrieb", true), Condition(5, "X-Kunde"),
                                  Condition(7, "unbekannt")});
    // Start values for the radio buttons: connected_by 0 is any condition, THEN 1 is copy. The
    // clicks below turn them into 1 for all conditions and 2 for drop.
    rule->connected_by = 0;
    rule->THEN = 1;
    rule->Stop_Rule_Processing_here = false;
    Dia_Rule& dialog = Open(*rule);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Regel"));
    EXPECT_EQ(C<ItemListBox>(RuleId::Conditions)->Lines(),
              (QStringList{"", "Betreff enthält 'Angebot'", "Mail Header enthält 'X-Kunde'",
                           "NICHT 'Empfänger' enthält 'vertrieb'"}));
    EXPECT_TRUE(C<QRadioButton>(RuleId::AnyCondition)->isChecked());
    EXPECT_TRUE(C<QRadioButton>(RuleId::Copy)->isChecked());
    EXPECT_FALSE(C<QCheckBox>(RuleId::Stop)->isChecked());

    Click(C<QRadioButton>(RuleId::AllConditions));
    Click(C<QRadioButton>(RuleId::Drop));
    Click(C<QCheckBox>(RuleId::Stop));
    // With drop chosen, OK accepts an empty address.
    TypeInto(C<QLineEdit>(RuleId::Address), "");
    test::PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_rule.connected_by, 1);
    EXPECT_EQ(dialog.m_rule.THEN, 2);
    EXPECT_EQ(dialog.m_rule.THEN_Parameter, "");
    EXPECT_TRUE(dialog.m_rule.Stop_Rule_Processing_here);
    // The vectors hold shared pointers, so equality means the very same objects in the same
    // sequence. The sorting is a matter of the list on display only.
    EXPECT_EQ(dialog.m_rule.IFs, rule->IFs) << "the same conditions, in their order";
}

TEST_F(RuleDialog, OkNeedsANameOfAtMost32CharactersAndACondition)
{
    // Eight characters over the limit of 32, as a rule stored by other means might be.
    const std::string longName(40, 'x');
    auto rule = Rule(longName, {});
    Dia_Rule& dialog = Open(*rule);
    auto* name = C<QLineEdit>(RuleId::Name);
    EXPECT_EQ(name->text(), QString::fromStdString(longName)) << "a stored name is never cut";
    // Three refusals in a row, one for each check: name too long, name empty, no condition. The
    // rule has no condition from the start, yet the first two attempts report only the name, so
    // the checks stop at the first one that fails.
    test::PressOk(dialog);
    TypeInto(name, "");
    test::PressOk(dialog);
    TypeInto(name, "Neue Regel");
    test::PressOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(m_seams.messages.size(), 3u);
    EXPECT_EQ(m_seams.messages[0].text, "Bitte geben Sie nicht mehr als 32 Zeichen ein.");
    EXPECT_EQ(m_seams.messages[1].text, "Der Name der Regel ist zu kurz!");
    EXPECT_EQ(m_seams.messages[1].caption, "Fehler");
    EXPECT_EQ(m_seams.messages[2].text, "Mindestens eine Bedingung muß definiert sein!");
    EXPECT_EQ(m_seams.messages[2].icon, MessageIcon::Warning);
    // The dialog takes over its fields only after the checks have passed, not one by one.
    EXPECT_EQ(dialog.m_rule.Name, longName) << "nothing taken while refused";

    // Answers the condition dialog that the add button opens below. Its kind is left untouched, so
    // the default can be checked at the end.
    m_seams.dialogActions.push_back([](QDialog& condition) {
        TypeInto(Control<QLineEdit>(&condition, RuleIfId::Text), "Rechnung");
        test::PressOk(condition);
    });
    Click(C<QPushButton>(RuleId::Add));
    TypeInto(name, QString(32, QLatin1Char('y')));
    // Typed key by key, because the limit on input acts on keys; setting the text from code may
    // follow other rules.
    QTest::keyClicks(name, "zz");
    EXPECT_EQ(name->text(), QString(32, QLatin1Char('y'))) << "typing stops at 32 characters";
    test::PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_rule.Name, std::string(32, 'y'));
    ASSERT_EQ(dialog.m_rule.IFs.size(), 1u);
    EXPECT_EQ(dialog.m_rule.IFs[0]->IFtype, 2) << "a new condition searches the subject";
}

TEST_F(RuleDialog, ALongStoredNameCanBeShortenedToFit)
{
    // 38 characters, so six backspaces bring it to exactly 32. The last of them takes the blank
    // before "Namen".
    const std::string longName = "Eine Regel mit einem sehr langen Namen";
    Dia_Rule& dialog = Open(*Rule(longName, {Condition(2, "x")}));
    auto* name = C<QLineEdit>(RuleId::Name);
    name->setFocus();
    // Moves the cursor to the end without marking text. With a selection the first backspace would
    // delete the whole name.
    name->end(false);
    for (std::size_t i = 0; i < longName.size() - 32; ++i)
        QTest::keyClick(name, Qt::Key_Backspace);
    // One key more at exactly 32 characters has to be ignored.
    QTest::keyClicks(name, "n");
    EXPECT_EQ(name->text().size(), 32) << "a shortened name cannot grow past the limit again";
    test::PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_rule.Name, longName.substr(0, 32));
}

class RulesPage : public test::PageTest<Prop_Rules, RulesValues> {
protected:
    QStringList Lines() const { return C<ItemListBox>(RulesId::List)->Lines(); }
    // Returns the texts rather than the rows, so a test can tell that the selection moved along
    // with its rule.
    QStringList Selected() const
    {
        QStringList names;
        for (const QListWidgetItem* item : C<ItemListBox>(RulesId::List)->selectedItems())
            names << item->text();
        return names;
    }
};

TEST_F(RulesPage, RulesKeepTheirOrderAndMoveOnePlaceAtATime)
{
    // Deliberately not in alphabetical order, so a list that sorts its lines would be noticed.
    m_values.Rules = {Rule("Zulieferer", {Condition(1, "z")}), Rule("Angebote", {Condition(2, "a")}),
                     Rule("Mahnungen", {Condition(2, "m")})};
    Open();
    EXPECT_EQ(Lines(), (QStringList{"Zulieferer", "Angebote", "Mahnungen"})) << "not sorted";
    Click(C<QPushButton>(RulesId::MoveUp)); // nothing selected
    EXPECT_EQ(Lines(), (QStringList{"Zulieferer", "Angebote", "Mahnungen"}));

    C<ItemListBox>(RulesId::List)->setCurrentRow(0);
    // The first rule cannot go further up: order and selection stay as they are.
    Click(C<QPushButton>(RulesId::MoveUp));
    EXPECT_EQ(Lines(), (QStringList{"Zulieferer", "Angebote", "Mahnungen"}));
    EXPECT_EQ(Selected(), QStringList{"Zulieferer"});
    // Two moves bring the rule from the first to the last of three places; the third must have no
    // effect.
    Click(C<QPushButton>(RulesId::MoveDown));
    Click(C<QPushButton>(RulesId::MoveDown));
    Click(C<QPushButton>(RulesId::MoveDown));
    EXPECT_EQ(Lines(), (QStringList{"Angebote", "Mahnungen", "Zulieferer"}));
    EXPECT_EQ(Selected(), QStringList{"Zulieferer"});
    Click(C<QPushButton>(RulesId::MoveUp));
    EXPECT_EQ(Lines(), (QStringList{"Angebote", "Zulieferer", "Mahnungen"}));
    // The page changes the rules it was given straight away, so list and values agree after a move
    // without any OK.
    EXPECT_EQ(m_values.Rules[1]->Name, "Zulieferer");

    Click(C<QPushButton>(RulesId::Remove));
    EXPECT_EQ(Lines(), (QStringList{"Angebote", "Mahnungen"}));
    // After a removal no neighbour is selected, so a second click on Remove cannot take another
    // rule by accident.
    EXPECT_TRUE(Selected().isEmpty());
}

TEST_F(RulesPage, ANewRuleIsAppendedOnOkAndDroppedOnCancel)
{
    m_values.Rules = {Rule("Angebote", {Condition(2, "a")})};
    // The two queued actions answer the two clicks on Add in this order: the first rule is
    // dropped, the second kept.
    m_seams.dialogActions.push_back([](QDialog& rule) {
        TypeInto(Control<QLineEdit>(&rule, RuleId::Name), "Verworfen");
        test::PressCancel(rule);
    });
    m_seams.dialogActions.push_back([this](QDialog& rule) {
        // These three checks pin the defaults of a new rule before anything is clicked.
        EXPECT_TRUE(Control<QRadioButton>(&rule, RuleId::AllConditions)->isChecked()) << "all conditions";
        EXPECT_TRUE(Control<QRadioButton>(&rule, RuleId::Redirect)->isChecked()) << "redirect";
        EXPECT_TRUE(Control<QCheckBox>(&rule, RuleId::Stop)->isChecked()) << "stop";
        TypeInto(Control<QLineEdit>(&rule, RuleId::Name), "Spam-Verdacht");
        // By now both rule actions have left the queue, so adding at the back is enough to make
        // this the next answer.
        m_seams.dialogActions.push_back([](QDialog& condition) {
            Click(Control<QRadioButton>(&condition, RuleIfId::Header));
            TypeInto(Control<QLineEdit>(&condition, RuleIfId::Text), "X-Spam");
            test::PressOk(condition);
        });
        Click(Control<QPushButton>(&rule, RuleId::Add));
        Click(Control<QRadioButton>(&rule, RuleId::Drop));
        test::PressOk(rule);
    });
    Open();
    Click(C<QPushButton>(RulesId::Add));
    EXPECT_EQ(Lines(), QStringList{"Angebote"});
    Click(C<QPushButton>(RulesId::Add));
    EXPECT_EQ(Lines(), (QStringList{"Angebote", "Spam-Verdacht"}));
    // One rule more after two clicks on Add: the cancelled one has left no trace in the values
    // either.
    ASSERT_EQ(m_values.Rules.size(), 2u);
    const DisRule& added = *m_values.Rules[1];
    EXPECT_EQ(added.THEN, 2);
    ASSERT_EQ(added.IFs.size(), 1u);
    EXPECT_EQ(added.IFs[0]->IFtype, 5);
    EXPECT_EQ(added.IFs[0]->IF_Parameter, "X-Spam");
}

TEST_F(RulesPage, ACancelledRuleDialogLeavesTheRuleAsItWasWhateverHappenedToItsConditions)
{
    // Kept outside the rule, to see afterwards whether the dialog worked on this object or on a
    // copy of it.
    auto changed = Condition(2, "Angebot");
    auto removed = Condition(1, "chef@firma.example");
    m_values.Rules = {Rule("Vertrieb", {changed, removed})};
    // A plain copy would share the conditions, so a change made in place would show up on both
    // sides and the comparison would pass wrongly.
    const DisRule before = m_values.Rules[0]->DeepCopy();
    // Change one condition, remove the other, add a third, then cancel (then
    // the same with OK). The condition dialogs come before the next rule's.
    auto editConditions = [this](QDialog& rule, bool ok) {
        auto* conditions = Control<ItemListBox>(&rule, RuleId::Conditions);
        // Put at the front because in the first round the second rule's action is still waiting.
        // Added at the back, this one would come after it, and the condition dialog would be
        // answered by clicks meant for a rule dialog.
        m_seams.dialogActions.push_front([](QDialog& condition) {
            TypeInto(Control<QLineEdit>(&condition, RuleIfId::Text), "Anfrage");
            Click(Control<QRadioButton>(&condition, RuleIfId::WhenNot));
            test::PressOk(condition);
        });
        SelectLine(conditions, QStringLiteral("Betreff enthält 'Angebot'"));
        Click(Control<QPushButton>(&rule, RuleId::Change));
        // The changed line now starts with NICHT and has moved behind the other one, so the next
        // step looks its line up anew.
        EXPECT_EQ(conditions->Lines(), (QStringList{"Absender enthält 'chef@firma.example'",
                                                    "NICHT Betreff enthält 'Anfrage'"}));
        SelectLine(conditions, QStringLiteral("Absender enthält 'chef@firma.example'"));
        Click(Control<QPushButton>(&rule, RuleId::Remove));
        m_seams.dialogActions.push_front([](QDialog& condition) {
            TypeInto(Control<QLineEdit>(&condition, RuleIfId::Text), "Rechnung");
            test::PressOk(condition);
        });
        Click(Control<QPushButton>(&rule, RuleId::Add));
        ok ? test::PressOk(rule) : test::PressCancel(rule);
    };
    // Both actions refer to editConditions and run before this test ends. First the round with
    // Cancel, then the same steps with OK.
    m_seams.dialogActions.push_back([&](QDialog& rule) { editConditions(rule, false); });
    m_seams.dialogActions.push_back([&](QDialog& rule) { editConditions(rule, true); });
    Open();
    C<ItemListBox>(RulesId::List)->setCurrentRow(0);
    Click(C<QPushButton>(RulesId::Change));
    // The deep copy has conditions of its own, so this has to be an equality of contents and not
    // of pointers.
    EXPECT_EQ(*m_values.Rules[0], before);
    EXPECT_EQ(changed->IF_Parameter, "Angebot") << "the condition object itself is untouched";
    EXPECT_FALSE(changed->Invert);

    // The row is still selected after the cancelled dialog, so Change can be pressed again without
    // choosing it anew.
    Click(C<QPushButton>(RulesId::Change));
    const DisRule& after = *m_values.Rules[0];
    ASSERT_EQ(after.IFs.size(), 2u);
    // The changed condition keeps its place, the removed one is gone and the new one is appended,
    // whatever order the dialog's sorted list had.
    EXPECT_EQ(after.IFs[0]->IF_Parameter, "Anfrage");
    EXPECT_TRUE(after.IFs[0]->Invert);
    EXPECT_EQ(after.IFs[1]->IF_Parameter, "Rechnung");
    // Two rounds of three dialogs: the rule, the changed condition and the added one. Removing a
    // condition opens none.
    EXPECT_EQ(m_seams.dialogsRun, 6);
}

} // namespace
} // namespace kavrin::configui
