// Prop_Schedule ("Zeitplanung"): a poll every N minutes, or polls at fixed
// weekly times. The times are added one at a time on chosen weekdays
// (Dia_AddTime) or as a series (Dia_Add_Multitime), removed one by one or
// all, and always listed in weekday, hour, minute order.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/PageValues.h"

#include <vector>

class QLineEdit;
class QPushButton;

namespace kavrin::configui {

class ItemListBox;

class Prop_Schedule : public PropertyPage {
public:
    Prop_Schedule(ScheduleValues& values, UiSeams& seams);

    bool OnApply() override { return UpdateData(true); }
    void OnAddTime();
    void OnAddMultiTime();
    void OnRemoveTime();
    void OnRemoveAllTimes();
    void RefreshList();
    void UpdateControls();

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    ScheduleValues& m_values;
    RadioGroup m_mode{this};
    QLineEdit* m_waitTime = nullptr;
    ItemListBox* m_list = nullptr;
    std::vector<QPushButton*> m_buttons;
};

} // namespace kavrin::configui
