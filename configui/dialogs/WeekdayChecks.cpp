// The weekday checks of the time dialogs.
#include "configui/dialogs/WeekdayChecks.h"
#include "configui/dialogs/WeekdayChecksIds.h"

#include "configui/framework/PageLayout.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>

namespace kavrin::configui {

// Builds seven check boxes in a group box that belongs to parent, and exchanges them with an array
// of flags. Index 0 is Monday in the boxes, the ids and the array alike.
WeekdayChecks::WeekdayChecks(QWidget* parent) : m_group(new QGroupBox(QStringLiteral("Wochentag"), parent))
{
    static constexpr const char* kNames[] = {"&Montag",  "&Dienstag", "M&itwoch", "D&onnerstag",
                                             "&Freitag", "&Samstag",  "So&ntag"};
    auto* layout = new QGridLayout(m_group);
    for (int day = 0; day < 7; ++day) {
        // Relies on consecutive ids: Wednesday is day 2, so 1029 + 2 = 1031.
        m_checks[day] = Id(new QCheckBox(QString::fromUtf8(kNames[day]), m_group), WeekdayId::Monday + day);
        // Fills columns downwards: Monday to Thursday on the left, Friday (day 4) at row 0, column
        // 1.
        layout->addWidget(m_checks[day], day % 4, day / 4);
    }
}

void WeekdayChecks::Exchange(DataExchange& dx, std::array<int, 7>& days)
{
    for (int day = 0; day < 7; ++day)
        dx.Check(m_checks[day], days[day]);
}

} // namespace kavrin::configui
