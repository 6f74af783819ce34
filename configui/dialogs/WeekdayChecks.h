// The seven weekday checks ("&Montag" ... "So&ntag", ids WeekdayId::Monday to Sunday) of
// the two time dialogs, in a group box "Wochentag".
#pragma once

#include "configui/framework/DataExchange.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QWidget;

namespace kavrin::configui {

class WeekdayChecks {
public:
    // Builds the group box inside parent.
    explicit WeekdayChecks(QWidget* parent);

    [[nodiscard]] QGroupBox* Group() const { return m_group; }
    void Exchange(DataExchange& dx, std::array<int, 7>& days);

private:
    QGroupBox* m_group;
    std::array<QCheckBox*, 7> m_checks{};
};

} // namespace kavrin::configui
