// Dia_AddTime ("Verbindungszeiten hinzufügen"): one time of day and the
// weekdays to poll at it. OK needs a real time of day (00:00 to 23:59).
#pragma once

#include "configui/dialogs/WeekdayChecks.h"
#include "configui/framework/DialogBase.h"

#include <array>

namespace kavrin::configui {

class CTimeEdit;

class Dia_AddTime : public DialogBase {
public:
    explicit Dia_AddTime(UiSeams& seams, QWidget* parent = nullptr);

    int m_nHour = -1;
    int m_nMinute = -1;
    std::array<int, 7> m_weekdays{}; // Monday first, 0 or 1

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    CTimeEdit* m_time;
    WeekdayChecks m_days;
};

} // namespace kavrin::configui
