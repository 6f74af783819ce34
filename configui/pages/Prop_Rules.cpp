// The Rules page: controls, the ordered rule list and its buttons.
#include "configui/pages/Prop_Rules.h"
#include "configui/pages/Prop_RulesIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/RuleEditing.h"

#include <QGridLayout>

namespace kavrin::configui {

// Shows the rule vector of RulesValues in its own order and lets the buttons edit it in place.
// Apart from adding, a handler turns the selected line into a position in that vector, changes
// what is there and has RefreshList rebuild the lines. Edits reach m_values at once, which is why
// DoDataExchange has nothing to transfer. BuildControls must have created m_list before a handler
// or RefreshList runs.
Prop_Rules::Prop_Rules(RulesValues& values, UiSeams& seams)
    : PropertyPage("Regeln", seams), m_values(values), m_editors(seams, this)
{
}

void Prop_Rules::BuildControls()
{
    m_list = Id(new ItemListBox(false, this), RulesId::List);
    auto* buttonColumn = ButtonColumn(this, {{RulesId::Add, "&Hinzufügen", [this] { OnAddRule(); }},
                                             {RulesId::Change, "&Ändern", [this] { OnChangeRule(); }},
                                             {RulesId::Remove, "&Entfernen", [this] { OnRemoveRule(); }},
                                             {RulesId::MoveUp, "nach &oben", [this] { OnMoveUp(); }},
                                             {RulesId::MoveDown, "nach &unten", [this] { OnMoveDown(); }}});
    auto* layout = new QGridLayout(this);
    layout->addWidget(FieldLabel(QStringLiteral("Verteilungsregeln"), m_list, this), 0, 0);
    layout->addWidget(m_list, 1, 0);
    layout->addLayout(buttonColumn, 1, 1);
    layout->setRowStretch(1, 1);

    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnChangeRule(); });
}

void Prop_Rules::RefreshList(std::optional<std::size_t> selected)
{
    m_list->ShowEntries(m_values.Rules, [](const auto& rule) { return Qs(rule ? rule->Name : std::string()); });
    // Lines and vector positions match because the list is unsorted. A position past the end
    // selects nothing: with three rules, 2 selects the last line and 3 is ignored.
    if (selected && *selected < m_values.Rules.size())
        m_list->setCurrentRow(static_cast<int>(*selected));
}

void Prop_Rules::OnAddRule()
{
    auto rule = std::make_shared<DisRule>();
    if (!rule->EditInDialog())
        return;
    // Reached only when EditInDialog returned true; otherwise the new rule is released with its
    // shared_ptr and the list stays untouched.
    m_values.Rules.push_back(std::move(rule));
    RefreshList();
}

void Prop_Rules::OnChangeRule()
{
    const auto position = m_list->SelectedPosition(m_values.Rules.size());
    // An empty pointer still has a blank line in the list, but there is nothing to edit behind it.
    if (!position || !m_values.Rules[*position])
        return;
    if (m_values.Rules[*position]->EditInDialog())
        RefreshList(position);
}

void Prop_Rules::OnRemoveRule()
{
    if (m_list->EraseSelected(m_values.Rules))
        RefreshList();
}

void Prop_Rules::Move(bool up)
{
    const auto position = m_list->SelectedPosition(m_values.Rules.size());
    if (!position)
        return;
    // The result of MoveRule becomes the selected line, so pressing the button again acts on that
    // line.
    RefreshList(MoveRule(m_values.Rules, *position, up));
}

void Prop_Rules::OnMoveUp() { Move(true); }

void Prop_Rules::OnMoveDown() { Move(false); }

} // namespace kavrin::configui
