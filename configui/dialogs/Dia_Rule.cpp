// The rule dialog: controls, the condition list and the rule's checks.
#include "configui/dialogs/Dia_Rule.h"
#include "configui/dialogs/Dia_RuleIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/RuleEditing.h"
#include "configui/logic/UiTexts.h"
#include "core/codec/TextWords.h"
#include "core/FormatResourceMessage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace kavrin::configui {

// Edits one rule on the copy m_rule. The constructor spreads the record over the exchange members
// and builds the controls, DoDataExchange moves those members to and from the controls and checks
// them, and OnOK writes them back into m_rule. The conditions do not take that path: adding,
// changing and removing work on m_rule.IFs at once, and RefreshList then rebuilds the list from
// it. A caller must therefore take m_rule only after the dialog was accepted, since a cancelled
// one may already hold other conditions.
Dia_Rule::Dia_Rule(const DisRule& rule, UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Regel"), seams, parent), m_rule(rule),
      m_conditions(Id(new ItemListBox(true), RuleId::Conditions)), m_name(Id(Edit(this, 32), RuleId::Name)),
      m_address(Id(Edit(this), RuleId::Address)),
      m_stop(Id(new QCheckBox(QStringLiteral("... und außerdem keine weiteren Regeln auf diese Email anwenden."), this),
                RuleId::Stop))
{
    m_strName = rule.Name;
    // The record and the buttons count in opposite ways: connected_by 1 is button 0 (all), while 0
    // or another value is button 1 (one of them). OnOK turns it back.
    m_nCombination = rule.connected_by == 1 ? 0 : 1;
    // A stored action without a button, say 7, becomes -1 and shows no button checked.
    // RadioKeeping then leaves -1 until the user picks one, and OnOK skips the field, so the 7
    // survives.
    m_nAction = rule.THEN >= 0 && rule.THEN <= 2 ? rule.THEN : -1;
    m_strAddress = rule.THEN_Parameter;
    m_bStop = rule.Stop_Rule_Processing_here ? 1 : 0;

    auto* ifGroup = new QGroupBox(QStringLiteral("Wenn..."), this);
    m_conditions->setParent(ifGroup);
    auto* add = Id(new QPushButton(QStringLiteral("Hinzufügen"), ifGroup), RuleId::Add);
    auto* change = Id(new QPushButton(QStringLiteral("Ändern"), ifGroup), RuleId::Change);
    auto* remove = Id(new QPushButton(QStringLiteral("Entfernen"), ifGroup), RuleId::Remove);
    // Qt makes push buttons in a dialog auto-default, so Enter in a field could press one of these
    // instead of OK.
    for (QPushButton* b : {add, change, remove})
        b->setAutoDefault(false);
    // Added in the order of m_nCombination's values: all is 0, one of them is 1.
    auto* all = m_combinationGroup.Add("Alle Bedingungen müssen erfüllt sein", RuleId::AllConditions, ifGroup);
    auto* any = m_combinationGroup.Add("Mindestens eine Bedingung muß erfüllt sein", RuleId::AnyCondition, ifGroup);
    auto* ifLayout = new QGridLayout(ifGroup);
    ifLayout->addWidget(FieldLabel(QStringLiteral("Bedingungen"), m_conditions, ifGroup), 0, 0);
    ifLayout->addWidget(m_conditions, 1, 0, 4, 1);
    ifLayout->addWidget(add, 1, 1);
    ifLayout->addWidget(change, 2, 1);
    ifLayout->addWidget(remove, 3, 1);
    ifLayout->addWidget(all, 5, 0, 1, 2);
    ifLayout->addWidget(any, 6, 0, 1, 2);
    // The list spans rows 1 to 4 and the buttons fill 1 to 3, so spare height goes to the empty
    // row 4: the list grows and the buttons stay together at its top.
    ifLayout->setRowStretch(4, 1);

    auto* thenGroup = new QGroupBox(QStringLiteral("Dann..."), this);
    // Added in the order of the THEN values: redirect 0, copy 1, drop 2.
    auto* redirect = m_actionGroup.Add("Email umleiten an:", RuleId::Redirect, thenGroup);
    auto* copy = m_actionGroup.Add("Kopie der Email senden an:", RuleId::Copy, thenGroup);
    auto* drop = m_actionGroup.Add("Email verwerfen / löschen.", RuleId::Drop, thenGroup);
    m_address->setParent(thenGroup);
    auto* thenLayout = new QGridLayout(thenGroup);
    thenLayout->addWidget(new QLabel(QStringLiteral("Aktion"), thenGroup), 0, 0, 1, 2);
    thenLayout->addWidget(redirect, 1, 0);
    thenLayout->addWidget(copy, 2, 0);
    // Spans the rows of redirect and copy, which share this one address.
    thenLayout->addWidget(m_address, 1, 1, 2, 1, Qt::AlignVCenter);
    thenLayout->addWidget(drop, 3, 0, 1, 2);
    thenLayout->addWidget(m_stop, 4, 0, 1, 2);
    thenLayout->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(Row({FieldLabel(QStringLiteral("Regelname:"), m_name, this), m_name, nullptr}));
    layout->addWidget(ifGroup, 1);
    layout->addWidget(thenGroup);
    RefreshList();
    FinishLayout(layout);

    connect(add, &QPushButton::clicked, this, [this] { OnAddCondition(); });
    connect(change, &QPushButton::clicked, this, [this] { OnChangeCondition(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemoveCondition(); });
    connect(m_conditions, &QListWidget::itemDoubleClicked, this, [this] { OnChangeCondition(); });
    m_name->setFocus();
}

void Dia_Rule::DoDataExchange(DataExchange& dx)
{
    // The action has to be taken before the address check at the end, which reads m_nAction.
    dx.RadioKeeping(m_actionGroup, m_nAction);
    dx.Radio(m_combinationGroup, m_nCombination);
    dx.Text(m_name, m_strName, kRuleNameMaxChars);
    dx.Text(m_address, m_strAddress);
    dx.Check(m_stop, m_bStop);
    if (!dx.saving())
        return;
    // The count is that of the listed lines, so null entries in m_rule.IFs do not pass as
    // conditions. Fail throws, so the address is checked only once name and conditions are
    // accepted.
    if (const auto refusal = RuleRefusal(m_strName, static_cast<std::size_t>(m_conditions->count())))
        dx.Fail(*refusal == TextId::RuleNameTooShort ? static_cast<QWidget*>(m_name) : m_conditions,
                FormatResourceMessage(*refusal), FormatResourceMessage(TextId::ErrorCaption));
    dx.RequireAddress(m_address, ActionNeedsAddress(m_nAction));
}

void Dia_Rule::OnOK()
{
    if (!UpdateData(true))
        return;
    m_rule.Name = m_strName;
    m_rule.connected_by = m_nCombination == 0 ? 1 : 0;
    // -1 stands for a stored action that no button shows and the user did not replace; the record
    // keeps it.
    if (m_nAction >= 0)
        m_rule.THEN = m_nAction;
    m_rule.THEN_Parameter = m_strAddress;
    m_rule.Stop_Rule_Processing_here = m_bStop != 0;
    accept();
}

void Dia_Rule::RefreshList()
{
    m_conditions->clear();
    // Each line carries its index in m_rule.IFs, because the sorted list has another order. Null
    // entries get no line but still count: with the second of three null, the lines carry 0 and 2.
    for (std::size_t i = 0; i < m_rule.IFs.size(); ++i)
        if (m_rule.IFs[i])
            m_conditions->AddLine(Qs(ConditionLine(*m_rule.IFs[i])), static_cast<int>(i));
}

void Dia_Rule::OnAddCondition()
{
    auto condition = std::make_shared<DisRuleIF>();
    if (!condition->EditInDialog())
        return;
    // The new condition joins the rule only after its editor was accepted.
    m_rule.IFs.push_back(std::move(condition));
    RefreshList();
}

void Dia_Rule::OnChangeCondition()
{
    const auto position = m_conditions->SelectedPosition(m_rule.IFs.size());
    if (!position || !m_rule.IFs[*position])
        return;
    // Edited as a new object: the one in place still belongs to the rule
    // this dialog was opened on, which must stay as it was on Cancel.
    auto edited = std::make_shared<DisRuleIF>(*m_rule.IFs[*position]);
    if (!edited->EditInDialog())
        return;
    m_rule.IFs[*position] = std::move(edited);
    RefreshList();
}

void Dia_Rule::OnRemoveCondition()
{
    // Takes the pointer out of the copy's vector only. The list must be rebuilt afterwards because
    // later indices shift: once entry 1 of three is gone, the former entry 2 is entry 1.
    if (m_conditions->EraseSelected(m_rule.IFs))
        RefreshList();
}

} // namespace kavrin::configui
