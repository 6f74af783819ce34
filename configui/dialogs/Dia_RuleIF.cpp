// The condition dialog's controls and its record copy.
#include "configui/dialogs/Dia_RuleIF.h"
#include "configui/dialogs/Dia_RuleIFIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/logic/UiTexts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

namespace kavrin::configui {

// Edits one condition on the copy m_condition. The constructor spreads the record over the
// exchange members and builds the two button groups, the text and the size limit; DoDataExchange
// moves and checks the values, and only OnOK writes them to m_condition. Until OK succeeds the
// copy therefore equals the condition passed in.
Dia_RuleIF::Dia_RuleIF(const DisRuleIF& condition, UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Bedingung"), seams, parent), m_condition(condition),
      m_text(Id(Edit(this, 40), RuleIfId::Text)),
      m_sizeCheck(Id(new QCheckBox(QStringLiteral("Nur überprüfen wenn Text kleiner"), this), RuleIfId::SizeCheck)),
      m_sizeLimit(Id(Edit(this, 6), RuleIfId::SizeLimit))
{
    // A kind outside 0 to 5, say 9, becomes -1 and checks no button; OnOK then leaves IFtype alone
    // unless one was picked.
    m_nKind = condition.IFtype >= 0 && condition.IFtype <= 5 ? condition.IFtype : -1;
    m_nSense = condition.Invert ? 1 : 0;
    m_strText = condition.IF_Parameter;
    m_bSizeCheck = condition.CheckTextIfSmaller ? 1 : 0;
    m_nSizeLimit = condition.CheckTextIfSmallerThan;

    auto* layout = new QVBoxLayout(this);
    const std::pair<int, const char*> senses[] = {
        {RuleIfId::When, "Regel ausführen , WENN folgende Bedingung:"},
        {RuleIfId::WhenNot, "Regel ausführen, wenn NICHT folgende Bedingung:"}};
    // The table's order gives the Invert value: the first button is 0 (found), the second 1 (not
    // found).
    for (const auto& [id, text] : senses)
        layout->addWidget(m_senseGroup.Add(text, id, this));
    auto* kinds = new QGroupBox(this);
    auto* kindLayout = new QVBoxLayout(kinds);
    // The order must match the IFtype numbers, as the button's index is stored as the kind:
    // recipient 0, sender 1, subject 2, attachment name 3, body 4, header 5.
    const std::pair<int, const char*> kindButtons[] = {
        {RuleIfId::Recipient, "Empfängeradresse enthält Zeichenkette:"},
        {RuleIfId::Sender, "Absenderadresse enthält Zeichenkette:"},
        {RuleIfId::Subject, "Betreff enthält Zeichenkette:"},
        {RuleIfId::AttachmentName, "Ein Name einer Dateianlage enthält Zeichenkette:"},
        {RuleIfId::Body, "Nachrichtentext enthält Zeichenkette:"},
        {RuleIfId::Header, "Mail Header enthält Zeichenkette:"},
    };
    for (const auto& [id, text] : kindButtons)
        kindLayout->addWidget(m_kindGroup.Add(text, id, kinds));
    kindLayout->addWidget(m_text);
    kindLayout->addLayout(Row({m_sizeCheck, m_sizeLimit, FieldLabel(QStringLiteral("kB"), nullptr, this), nullptr}));
    layout->addWidget(kinds);
    FinishLayout(layout);
    m_text->setFocus();
}

void Dia_RuleIF::DoDataExchange(DataExchange& dx)
{
    dx.Radio(m_senseGroup, m_nSense);
    // Checked before the limit, so with both wrong the user is warned about the text first.
    dx.RequiredText(m_text, m_strText, texts::kConditionTextMissing);
    dx.RadioKeeping(m_kindGroup, m_nKind);
    dx.Check(m_sizeCheck, m_bSizeCheck);
    // Needs a whole number even while the size check is off.
    dx.Number(m_sizeLimit, m_nSizeLimit);
}

void Dia_RuleIF::OnOK()
{
    if (!UpdateData(true))
        return;
    if (m_nKind >= 0)
        m_condition.IFtype = m_nKind;
    m_condition.Invert = m_nSense != 0;
    m_condition.IF_Parameter = m_strText;
    m_condition.CheckTextIfSmaller = m_bSizeCheck != 0;
    m_condition.CheckTextIfSmallerThan = m_nSizeLimit;
    accept();
}

} // namespace kavrin::configui
