// Dia_Rule ("Regel"): one distribution rule, on a copy (m_rule): its name,
// its conditions (listed sorted by their text, each edited in Dia_RuleIF
// through the condition editor), whether all or one of them must hold, the
// action and its address, and whether later rules still run.
//
// The copy shares its condition objects with the rule it was made from, so
// a changed condition is put in as a new object, never changed in place:
// Cancel leaves the rule exactly as it was. OK needs a name of at most 32
// characters (a longer stored name is shown whole, never cut), a name at
// all, and at least one condition.
#pragma once

#include "configui/framework/DialogBase.h"
#include "configui/framework/RadioGroup.h"
#include "core/config/DisRule.h"

#include <string>

class QCheckBox;
class QLineEdit;

namespace kavrin::configui {

class ItemListBox;

class Dia_Rule : public DialogBase {
public:
    Dia_Rule(const DisRule& rule, UiSeams& seams, QWidget* parent = nullptr);

    void OnOK() override;
    void RefreshList();
    void OnAddCondition();
    void OnChangeCondition();
    void OnRemoveCondition();

    DisRule m_rule;
    int m_nAction = -1;      // THEN: 0 redirect, 1 copy, 2 delete
    int m_nCombination = -1; // 0 all conditions, 1 one of them
    std::string m_strName;
    std::string m_strAddress;
    int m_bStop = 0;

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    ItemListBox* m_conditions;
    RadioGroup m_actionGroup{this};
    RadioGroup m_combinationGroup{this};
    QLineEdit* m_name;
    QLineEdit* m_address;
    QCheckBox* m_stop;
};

} // namespace kavrin::configui
