// The dialog that adds one poll time on chosen weekdays.
#include "configui/dialogs/Dia_AddTime.h"
#include "configui/dialogs/Dia_AddTimeIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/maskedit/CMaskEdit.h"

#include <QGroupBox>
#include <QHBoxLayout>

namespace kavrin::configui {

// Builds a time edit in a group box above the weekday checks, and exchanges both with the public
// members in DoDataExchange. The caller reads m_nHour, m_nMinute and m_weekdays after OK.
Dia_AddTime::Dia_AddTime(UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Verbindungszeiten hinzufügen"), seams, parent), m_time(new CTimeEdit(this)),
      m_days(this)
{
    Id(m_time, AddTimeId::Time);
    m_time->setFixedWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 24);
    auto* timeGroup = new QGroupBox(QStringLiteral("Tageszeit"), this);
    // The edit is created in the initialiser list, before its group box exists, so it moves from
    // the dialog to the box here.
    m_time->setParent(timeGroup);
    auto* timeLayout = new QHBoxLayout(timeGroup);
    timeLayout->addWidget(m_time);
    timeLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(timeGroup);
    layout->addWidget(m_days.Group());
    FinishLayout(layout);
    m_time->setFocus();
}

void Dia_AddTime::DoDataExchange(DataExchange& dx)
{
    DDX_TimeOfDay(dx, m_time, m_nHour, m_nMinute);
    m_days.Exchange(dx, m_weekdays);
}

} // namespace kavrin::configui
