// The dialog that adds a series of poll times.
#include "configui/dialogs/Dia_Add_Multitime.h"
#include "configui/dialogs/Dia_Add_MultitimeIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/logic/UiTexts.h"
#include "configui/maskedit/CMaskEdit.h"

#include <QGridLayout>
#include <QGroupBox>

namespace kavrin::configui {

// Lays out a start time, an end time and a step in minutes above the weekday checks, and exchanges
// them with the public members in DoDataExchange. It yields only these limits and the days; the
// single times of the series are not worked out here.
Dia_Add_Multitime::Dia_Add_Multitime(UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Verbindungszeiten hinzufügen"), seams, parent),
      m_start(Id(new CTimeEdit(this), MultitimeId::Start)), m_end(Id(new CTimeEdit(this), MultitimeId::End)),
      m_step(Id(Edit(this, 4), MultitimeId::Step)), m_days(this)
{
    const int timeWidth = m_start->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 24;
    m_start->setFixedWidth(timeWidth);
    m_end->setFixedWidth(timeWidth);
    auto* grid = new QGridLayout;
    grid->addWidget(FieldLabel(QStringLiteral("Zwischen"), m_start, this), 0, 0);
    grid->addWidget(m_start, 0, 1);
    grid->addWidget(FieldLabel(QStringLiteral("und"), m_end, this), 0, 2);
    grid->addWidget(m_end, 0, 3);
    grid->addWidget(FieldLabel(QStringLiteral("Mail alle"), m_step, this), 1, 0);
    grid->addWidget(m_step, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("minuten abholen"), this), 1, 2, 1, 2);
    // Column 4 holds no widget and takes the spare width, so the fields stay together on the left
    // when the dialog grows.
    grid->setColumnStretch(4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_days.Group());
    FinishLayout(layout);
    m_start->setFocus();
}

void Dia_Add_Multitime::DoDataExchange(DataExchange& dx)
{
    DDX_TimeOfDay(dx, m_start, m_nStartHour, m_nStartMinute);
    DDX_TimeOfDay(dx, m_end, m_nEndHour, m_nEndMinute);
    dx.Number(m_step, m_nStep);
    // Tested only when saving, because m_nStep starts at 0 and filling the controls with that
    // value must not count as an error. A step of 0 or -5 fails, 1 passes.
    if (dx.saving() && m_nStep < 1)
        dx.Fail(m_step, texts::kStepAtLeastOne);
    m_days.Exchange(dx, m_weekdays);
}

} // namespace kavrin::configui
