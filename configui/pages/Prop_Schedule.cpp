// The Schedule page: its controls, the sorted list and the time dialogs.
#include "configui/pages/Prop_Schedule.h"
#include "configui/pages/Prop_ScheduleIds.h"

#include "configui/dialogs/Dia_AddTime.h"
#include "configui/dialogs/Dia_Add_Multitime.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/ScheduleEditing.h"
#include "core/config/SettingValues.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace kavrin::configui {

namespace {

// Edits ScheduleValues, which holds a polling mode, a wait time and a list of weekly times. The
// mode and wait time travel through DoDataExchange, while the list handlers change
// m_values.Schedule directly and then call RefreshList, which sorts it and redraws the lines.
// UpdateControls enables either the wait time or the list with its buttons, judging by the stored
// mode and not by the radio buttons, so the mode must be exchanged first. Ticked turns the
// dialogs' int checks into weekday flags: 1, 0, 0, 0, 0, 1, 0 sets days 0 and 5.
Weekdays Ticked(const std::array<int, 7>& checks)
{
    Weekdays days{};
    for (std::size_t i = 0; i < days.size(); ++i)
        days[i] = checks[i] != 0;
    return days;
}

} // namespace

Prop_Schedule::Prop_Schedule(ScheduleValues& values, UiSeams& seams)
    : PropertyPage("Zeitplanung", seams), m_values(values)
{
}

void Prop_Schedule::BuildControls()
{
    auto* simple = Id(new QRadioButton(QStringLiteral("&Einfache Planung:"), this), ScheduleId::Interval);
    auto* complex = Id(new QRadioButton(QStringLiteral("&Komplexe Zeitplanung:"), this), ScheduleId::FixedTimes);
    // The order of the two calls fixes the buttons' places in the group that is exchanged with
    // Schedule_Mode, so it has to agree with the stored mode numbers.
    m_mode.Add(simple);
    m_mode.Add(complex);
    m_waitTime = Id(Edit(this, 5), ScheduleId::WaitTime);

    auto* timesGroup = new QGroupBox(this);
    m_list = Id(new ItemListBox(false, timesGroup), ScheduleId::Times);
    // The weekday names are padded to one width: a fixed font lines up the times.
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The created buttons are collected in m_buttons, through which UpdateControls switches them
    // together.
    auto* buttonColumn = ButtonColumn(timesGroup,
                                      {{ScheduleId::AddTime, "&Hinzufügen", [this] { OnAddTime(); }},
                                       {ScheduleId::AddMultiTime, "&Multi-Hinzuf.", [this] { OnAddMultiTime(); }},
                                       {ScheduleId::RemoveTime, "&Entfernen", [this] { OnRemoveTime(); }},
                                       {ScheduleId::RemoveAllTimes, "&Alle Entfernen", [this] { OnRemoveAllTimes(); }}},
                                      &m_buttons);
    auto* timesLayout = new QGridLayout(timesGroup);
    timesLayout->addWidget(FieldLabel(QStringLiteral("Zeiten für den Mail-Abruf:"), m_list, timesGroup), 0, 0);
    timesLayout->addWidget(m_list, 1, 0);
    timesLayout->addLayout(buttonColumn, 1, 1);
    timesLayout->setRowStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(
        Row({simple, m_waitTime, new QLabel(QStringLiteral("Minuten zwischen den Abrufen warten"), this), nullptr}));
    layout->addSpacing(8);
    layout->addWidget(complex);
    layout->addWidget(timesGroup, 1);

    // The click must be stored before UpdateControls runs, as that reads Schedule_Mode from
    // m_values. In the reverse order the controls would follow the mode chosen before.
    m_mode.OnClicked([this] {
        UpdateData(true);
        UpdateControls();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnRemoveTime(); });
}

void Prop_Schedule::DoDataExchange(DataExchange& dx)
{
    dx.Number(m_waitTime, m_values.Schedule_Waittime);
    dx.Radio(m_mode, m_values.Schedule_Mode);
}

void Prop_Schedule::OnInitDialog()
{
    RefreshList();
    UpdateData(false);
    UpdateControls();
}

void Prop_Schedule::RefreshList()
{
    // Sorting the stored vector itself, not just the display, keeps line n and Schedule[n] the
    // same entry, which matters when EraseSelected removes the selected one.
    SortSchedule(m_values.Schedule);
    m_list->ShowEntries(m_values.Schedule, [](const auto& time) { return Qs(time->ToText()); });
}

void Prop_Schedule::UpdateControls()
{
    const bool simple = m_values.Schedule_Mode == kScheduleInterval;
    m_waitTime->setEnabled(simple);
    m_list->setEnabled(!simple);
    for (QPushButton* b : m_buttons)
        b->setEnabled(!simple);
}

void Prop_Schedule::OnAddTime()
{
    Dia_AddTime dialog(Seams(), this);
    // Times are added only when the dialog is confirmed. The refresh below runs after a cancel too
    // and then merely redraws the same times.
    if (Seams().RunDialog(dialog))
        AddTime(m_values.Schedule, Ticked(dialog.m_weekdays), dialog.m_nHour, dialog.m_nMinute);
    RefreshList();
}

void Prop_Schedule::OnAddMultiTime()
{
    Dia_Add_Multitime dialog(Seams(), this);
    if (Seams().RunDialog(dialog))
        AddSeries(m_values.Schedule, Ticked(dialog.m_weekdays), dialog.m_nStartHour, dialog.m_nStartMinute,
                  dialog.m_nEndHour, dialog.m_nEndMinute, dialog.m_nStep);
    RefreshList();
}

// Also runs on a double click in the list, so here a double click deletes instead of opening an
// editor.
void Prop_Schedule::OnRemoveTime()
{
    if (m_list->EraseSelected(m_values.Schedule))
        RefreshList();
}

void Prop_Schedule::OnRemoveAllTimes()
{
    // Only the times go; the mode stays, so fixed times with an empty list is a possible state.
    m_values.Schedule.clear();
    RefreshList();
}

} // namespace kavrin::configui
