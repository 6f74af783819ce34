// The Schedule page with its two time dialogs, and the masked time field
// as the user types into it.
#include "configui/dialogs/Dia_AddTime.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/maskedit/CMaskEdit.h"
#include "configui/pages/Prop_Schedule.h"
#include "configui/dialogs/Dia_AddTimeIds.h"
#include "configui/dialogs/Dia_Add_MultitimeIds.h"
#include "configui/dialogs/WeekdayChecksIds.h"
#include "configui/pages/Prop_ScheduleIds.h"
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

// Keys go through QTest into a shown and focused field, so the test covers the key handling and
// not just the text setter. The beep is replaced by a counter, which makes a refused key visible
// as a number. "1230" is four keys but five characters: the field writes the ":" itself before the
// 3.
TEST(CMaskEdit, TypedDigitsGetTheSeparatorAndWrongKeysBeep)
{
    CTimeEdit edit;
    int beeps = 0;
    edit.SetBeep([&] { ++beeps; });
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, "1230");
    EXPECT_EQ(edit.text(), QStringLiteral("12:30"));
    EXPECT_EQ(beeps, 0);
    QTest::keyClick(&edit, Qt::Key_5); // a sixth character
    QTest::keyClick(&edit, Qt::Key_Backspace); // nothing to put back
    EXPECT_EQ(beeps, 2);
    // Only the net effect of Delete and then Insert at the first position is checked: the text is
    // the same as before the pair.
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClick(&edit, Qt::Key_Insert);
    EXPECT_EQ(edit.text(), QStringLiteral("12:30"));
    // Two steps right from position 0 put the cursor at 2, in front of the ":". The 4 therefore
    // lands at position 3 and replaces the 3 of "30", which gives 12:40.
    QTest::keyClick(&edit, Qt::Key_Right);
    QTest::keyClick(&edit, Qt::Key_Right);
    QTest::keyClick(&edit, Qt::Key_4); // at the ":" it is written first
    EXPECT_EQ(edit.text(), QStringLiteral("12:40"));
    EXPECT_EQ(edit.GetTime().Hour(), 12);
    EXPECT_EQ(edit.GetTime().Minute(), 40);

    edit.clear();
    // A 6 is refused as first digit and the field stays empty, while the 4 of the next input is
    // taken. The mask judges digits by position and lets 47:59 through; whether that is a time of
    // day is decided by GetTime(), which then returns the hour -1. Callers have to check for that.
    QTest::keyClicks(&edit, "6");
    EXPECT_EQ(edit.text(), QString());
    QTest::keyClicks(&edit, "4759");
    EXPECT_EQ(edit.text(), QStringLiteral("47:59"));
    EXPECT_EQ(edit.GetTime().Hour(), -1) << "typed, but no time of day";
}

// The tests fill m_values before Open(), and the page then shows those entries in its list. Later
// checks compare both sides: Lines() for what the user sees, m_values for what is stored.
class SchedulePage : public test::PageTest<Prop_Schedule, ScheduleValues> {
protected:
    QStringList Lines() const { return C<ItemListBox>(ScheduleId::Times)->Lines(); }
    // Weekdays count from 0 for Monday, so 2 is shown as Wednesday and 4 as Friday. The entry is
    // appended as given, without sorting or a check for duplicates.
    void AddTimeEntry(int day, int hour, int minute)
    {
        auto t = std::make_shared<Scheduletime>();
        t->Weekday = day;
        t->Hour = hour;
        t->Minute = minute;
        m_values.Schedule.push_back(t);
    }
};

TEST_F(SchedulePage, TheModeSwitchesBetweenTheMinutesAndTheList)
{
    m_values.Schedule_Mode = 0;
    m_values.Schedule_Waittime = 30;
    Prop_Schedule& page = Open();
    EXPECT_TRUE(C<QLineEdit>(ScheduleId::WaitTime)->isEnabled());
    for (const int id : {ScheduleId::Times, ScheduleId::AddTime, ScheduleId::AddMultiTime, ScheduleId::RemoveTime,
                         ScheduleId::RemoveAllTimes})
        EXPECT_FALSE(C<QWidget>(id)->isEnabled()) << id;
    // One click has to flip both groups of controls at once, without OnApply(): the waiting time
    // goes grey and the list with its four buttons becomes usable.
    Click(C<QRadioButton>(ScheduleId::FixedTimes));
    EXPECT_FALSE(C<QLineEdit>(ScheduleId::WaitTime)->isEnabled());
    for (const int id : {ScheduleId::Times, ScheduleId::AddTime, ScheduleId::AddMultiTime, ScheduleId::RemoveTime,
                         ScheduleId::RemoveAllTimes})
        EXPECT_TRUE(C<QWidget>(id)->isEnabled()) << id;
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(m_values.Schedule_Mode, 1);
    // The waiting time is kept although its field is disabled when the page is applied, so
    // switching back later finds the old 30 minutes.
    EXPECT_EQ(m_values.Schedule_Waittime, 30);
}

TEST_F(SchedulePage, AddOneTimeOnTwoWeekdaysAndTheListStaysSorted)
{
    m_values.Schedule_Mode = 1;
    AddTimeEntry(4, 7, 0);
    AddTimeEntry(0, 9, 0);
    // The action plays the user inside the dialog, so it has to be queued before the click that
    // opens the dialog.
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Verbindungszeiten hinzufügen"));
        QTest::keyClicks(Control<QLineEdit>(&dialog, AddTimeId::Time), "0800");
        Click(Control<QCheckBox>(&dialog, WeekdayId::Monday));
        Click(Control<QCheckBox>(&dialog, WeekdayId::Wednesday));
        test::PressOk(dialog);
    });
    Open();
    // Friday was added first but is listed last: the order is by weekday and then by time. The day
    // names are padded to a common width, hence the different number of spaces.
    EXPECT_EQ(Lines(), (QStringList{"Monday,    09:00", "Friday,    07:00"}));
    Click(C<QPushButton>(ScheduleId::AddTime));
    // One time with two ticked weekdays becomes two entries, so the two from before grow to four.
    // The new Monday 08:00 goes in front of the existing 09:00.
    EXPECT_EQ(Lines(), (QStringList{"Monday,    08:00", "Monday,    09:00", "Wednesday, 08:00", "Friday,    07:00"}));
    EXPECT_EQ(m_values.Schedule.size(), 4u);
}

TEST_F(SchedulePage, TheTimeDialogsRefuseATimeThatIsNoTimeOfDayAndAStepBelowOne)
{
    m_values.Schedule_Mode = 1;
    m_seams.dialogActions.push_back([this](QDialog& dialog) {
        auto* time = Control<QLineEdit>(&dialog, AddTimeId::Time);
        Click(Control<QCheckBox>(&dialog, WeekdayId::Sunday));
        test::PressOk(dialog); // empty
        QTest::keyClicks(time, "4759");
        test::PressOk(dialog);
        // Rejected is also the result of a dialog that has not been closed yet, so the visibility
        // is checked as well. Together they show that OK was refused twice and the dialog is still
        // open for a correction.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(m_seams.messages.size(), 2u);
        // The field still holds the full 47:59, so the text has to be replaced; more keys typed
        // behind it would only beep.
        TypeInto(time, "2359");
        test::PressOk(dialog);
    });
    // The actions are used in the order in which they were queued: this one belongs to the second
    // button clicked below.
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        Click(Control<QCheckBox>(&dialog, WeekdayId::Monday));
        QTest::keyClicks(Control<QLineEdit>(&dialog, MultitimeId::Start), "0800");
        test::PressOk(dialog); // no end
        QTest::keyClicks(Control<QLineEdit>(&dialog, MultitimeId::End), "0900");
        // A step of 0 is a number but too small, and "x" is no number; the two get different
        // messages. The end is filled in first, since a missing one is reported as an invalid
        // time.
        TypeInto(Control<QLineEdit>(&dialog, MultitimeId::Step), "0");
        test::PressOk(dialog);
        TypeInto(Control<QLineEdit>(&dialog, MultitimeId::Step), "x");
        test::PressOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        TypeInto(Control<QLineEdit>(&dialog, MultitimeId::Step), "30");
        test::PressOk(dialog);
    });
    Open();
    Click(C<QPushButton>(ScheduleId::AddTime));
    Click(C<QPushButton>(ScheduleId::AddMultiTime));
    EXPECT_EQ(m_seams.Texts(), (std::vector<std::string>{
                                  "Bitte geben Sie eine gültige Uhrzeit zwischen 00:00 und 23:59 ein.",
                                  "Bitte geben Sie eine gültige Uhrzeit zwischen 00:00 und 23:59 ein.",
                                  "Bitte geben Sie eine gültige Uhrzeit zwischen 00:00 und 23:59 ein.",
                                  "Bitte geben Sie als Abstand mindestens 1 Minute ein.",
                                  "Bitte geben Sie eine ganze Zahl ein.",
                              }));
    // From 08:00 to 09:00 in steps of 30 minutes gives three entries, because the end itself is
    // included. 23:59 is the last time of day that is accepted.
    EXPECT_EQ(Lines(), (QStringList{"Monday,    08:00", "Monday,    08:30", "Monday,    09:00", "Sunday,    23:59"}));
}

TEST_F(SchedulePage, RemovingOneOrAllTimesAndCancelledDialogsAddNothing)
{
    m_values.Schedule_Mode = 1;
    AddTimeEntry(2, 8, 0);
    // Two equal entries are put in on purpose: the list shows both and does not merge them.
    AddTimeEntry(0, 8, 0);
    AddTimeEntry(0, 8, 0);
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        QTest::keyClicks(Control<QLineEdit>(&dialog, AddTimeId::Time), "1000");
        Click(Control<QCheckBox>(&dialog, WeekdayId::Monday));
        test::PressCancel(dialog);
    });
    Open();
    Click(C<QPushButton>(ScheduleId::AddTime));
    EXPECT_EQ(Lines(), (QStringList{"Monday,    08:00", "Monday,    08:00", "Wednesday, 08:00"}));

    Click(C<QPushButton>(ScheduleId::RemoveTime)); // nothing selected
    EXPECT_EQ(m_values.Schedule.size(), 3u);
    // Row 2 of the sorted list is the Wednesday, although it was pushed first. The removal has to
    // go by the entry shown in the row and not by the order in which entries were added.
    C<ItemListBox>(ScheduleId::Times)->setCurrentRow(2);
    Click(C<QPushButton>(ScheduleId::RemoveTime));
    EXPECT_EQ(Lines(), (QStringList{"Monday,    08:00", "Monday,    08:00"}));
    Click(C<QPushButton>(ScheduleId::RemoveAllTimes));
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_TRUE(m_values.Schedule.empty());
}

} // namespace
} // namespace kavrin::configui
