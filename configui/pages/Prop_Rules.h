// Prop_Rules ("Regeln"): the distribution rules in the order the mail
// processing applies them (the list is not sorted). A rule is added,
// changed (in Dia_Rule, through the rule editor this page registers while
// it lives), removed, and moved one place up or down.
#pragma once

#include "configui/dialogs/RuleEditors.h"
#include "configui/framework/PropertyPage.h"
#include "configui/logic/PageValues.h"

namespace kavrin::configui {

class ItemListBox;

class Prop_Rules : public PropertyPage {
public:
    Prop_Rules(RulesValues& values, UiSeams& seams);

    // The list anew, with the line of the rule at `selected` selected.
    void RefreshList(std::optional<std::size_t> selected = std::nullopt);
    void OnAddRule();
    void OnChangeRule();
    void OnRemoveRule();
    void OnMoveUp();
    void OnMoveDown();

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange&) override {}
    void OnInitDialog() override { RefreshList(); }

private:
    void Move(bool up);

    RulesValues& m_values;
    RuleEditors m_editors;
    ItemListBox* m_list = nullptr;
};

} // namespace kavrin::configui
