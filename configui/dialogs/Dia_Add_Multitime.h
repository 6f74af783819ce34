// Dia_Add_Multitime ("Verbindungszeiten hinzufügen"): a series of poll
// times between a start and an end, every so many minutes, on the chosen
// weekdays. OK needs two real times of day and a step of at least one
// minute, so the series the page makes from it always ends.
#pragma once

#include "configui/dialogs/WeekdayChecks.h"
#include "configui/framework/DialogBase.h"

#include <array>

class QLineEdit;

namespace kavrin::configui {

class CTimeEdit;

class Dia_Add_Multitime : public DialogBase {
public:
    explicit Dia_Add_Multitime(UiSeams& seams, QWidget* parent = nullptr);

    int m_nStartHour = -1;
    int m_nStartMinute = -1;
    int m_nEndHour = -1;
    int m_nEndMinute = -1;
    int m_nStep = 0;
    std::array<int, 7> m_weekdays{};

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    CTimeEdit* m_start;
    CTimeEdit* m_end;
    QLineEdit* m_step;
    WeekdayChecks m_days;
};

} // namespace kavrin::configui
