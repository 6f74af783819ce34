// The Antivirus page's controls and their enabling.
#include "configui/pages/Prop_Antivirus.h"
#include "configui/pages/Prop_AntivirusIds.h"

#include "configui/framework/PageLayout.h"
#include "core/config/SettingValues.h"

#include <QGroupBox>
#include <QRadioButton>

namespace kavrin::configui {

namespace {

// Offers the choice of virus engine, signature update interval and handling of infected mail, and
// keeps them in the AntivirusValues that the page holds by reference. Each radio group stands for
// one stored number, so the order in which buttons join a group is part of the stored format.
// DoDataExchange moves all fields in either direction. A click on an engine takes only that choice
// into m_values and then sets the enabling, which is worked out from m_values and not from the
// widgets.
constexpr int kIntegratedEngine = 2;

} // namespace

Prop_Antivirus::Prop_Antivirus(AntivirusValues& values, UiSeams& seams)
    : PropertyPage("Antivirus", seams), m_values(values)
{
}

void Prop_Antivirus::BuildControls()
{
    auto* engineGroup = new QGroupBox(QStringLiteral("Virenscanner"), this);
    auto* off = Id(new QRadioButton(QStringLiteral("Antivirus Subsystem &deaktiviert"), engineGroup), AntivirusId::Off);
    // The former external scanner: kept only so that its stored value
    // still shows as a choice of its own.
    auto* external = Id(new QRadioButton(engineGroup), AntivirusId::External);
    // Hidden, disabled and left out of the layout below, the button cannot be picked by the user;
    // only a stored value can check it.
    external->setEnabled(false);
    external->setVisible(false);
    auto* integrated = Id(new QRadioButton(QStringLiteral("&Integriertes Antivirus Subsystem mit automtischem "
                                                          "Update der Virussignaturen"),
                                           engineGroup),
                          AntivirusId::Integrated);
    auto* hourly =
        Id(new QRadioButton(QStringLiteral("1 x &stündlich Signaturupdates prüfen"), engineGroup), AntivirusId::Hourly);
    auto* daily =
        Id(new QRadioButton(QStringLiteral("1 x &täglich Signaturupdates prüfen"), engineGroup), AntivirusId::Daily);
    // The position in the group is the value of Enable_Antivirus: off is 0, external 1, integrated
    // 2. Dropping the hidden button would move integrated to 1, and the tests against
    // kIntegratedEngine would no longer match it.
    for (QRadioButton* b : {off, external, integrated})
        m_engine.Add(b);
    m_update.Add(hourly);
    m_update.Add(daily);
    auto* engineLayout = new QVBoxLayout(engineGroup);
    engineLayout->addWidget(off);
    engineLayout->addWidget(integrated);
    auto* updates = new QVBoxLayout;
    updates->setContentsMargins(24, 0, 0, 0);
    updates->addWidget(hourly);
    updates->addWidget(daily);
    engineLayout->addLayout(updates);

    auto* actionGroup = new QGroupBox(QStringLiteral("Wenn ein Virus gefunden wird"), this);
    auto* actionLayout = new QVBoxLayout(actionGroup);
    const std::pair<int, const char*> actions[] = {
        {AntivirusId::ToOperator, "&Umleiten an den Virus-Operator"},
        {AntivirusId::DeliverWrapped, "&Empfänger mit einer Warnung verpackt zustellen"},
        {AntivirusId::DeliverWrappedAndCopy, "Empfänger mit einer Warnung verpackt zustellen und &Kopie an Virusop."},
        {AntivirusId::DeleteOnly, "Nur &löschen, gar nicht zustellen"},
    };
    // The buttons join m_action in table order, so a row's place in the table is the number stored
    // in AV_Deliver_or_Divert. Moving a row would give stored settings another meaning.
    for (const auto& [id, text] : actions) {
        auto* button = Id(new QRadioButton(QString::fromUtf8(text), actionGroup), id);
        m_action.Add(button);
        actionLayout->addWidget(button);
    }
    m_operator = Id(Edit(actionGroup), AntivirusId::Operator);
    actionLayout->addWidget(FieldLabel(QStringLiteral("Email-Adresse des Virus-&Operators:"), m_operator, actionGroup));
    actionLayout->addWidget(m_operator);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(engineGroup);
    layout->addWidget(actionGroup);
    layout->addStretch(1);

    m_engine.OnClicked([this] { OnEngineChoice(); });
}

void Prop_Antivirus::DoDataExchange(DataExchange& dx)
{
    dx.Radio(m_action, m_values.AV_Deliver_or_Divert);
    dx.Radio(m_engine, m_values.Enable_Antivirus);
    dx.Radio(m_update, m_values.AV_Update);
    dx.Text(m_operator, m_values.Virus_Operator);
    // Redirected or copied to the operator, the mail needs the address.
    const bool toOperator = m_values.AV_Deliver_or_Divert == kVirusToOperator ||
                            m_values.AV_Deliver_or_Divert == kVirusDeliverWrappedAndCopy;
    // The condition reads m_values, so this has to follow the Radio calls: before them, a save
    // would judge by the previous choice. With engine 2 and mail going to the operator the address
    // is required; with engine 0 it is not, whatever the action.
    dx.RequireAddress(m_operator, m_values.Enable_Antivirus == kIntegratedEngine && toOperator);
}

void Prop_Antivirus::OnInitDialog()
{
    UpdateData(false);
    UpdateControls();
}

void Prop_Antivirus::OnEngineChoice()
{
    // Only the engine is taken here: the other fields are checked when the
    // page is left, not at each click.
    if (m_engine.Index() >= 0)
        m_values.Enable_Antivirus = m_engine.Index();
    // Has to come after the assignment, because the enabling is read from m_values.
    UpdateControls();
}

void Prop_Antivirus::UpdateControls()
{
    const bool integrated = m_values.Enable_Antivirus == kIntegratedEngine;
    // Only the enabled state changes. The checked interval stays checked, so it is there again
    // when the integrated engine is chosen once more.
    for (int i = 0; i < m_update.Count(); ++i)
        m_update.Button(i)->setEnabled(integrated);
}

} // namespace kavrin::configui
