// The Exchange page's controls and its reaction boxes.
#include "configui/pages/Prop_SMTP.h"
#include "configui/pages/Prop_SMTPIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"

#include <QGridLayout>
#include <QGroupBox>

namespace kavrin::configui {

// Edits the server settings in two ways that meet in OnApply. Server, port and timeout go through
// DoDataExchange in both directions, while the three reaction boxes are filled in OnInitDialog and
// read back in OnApply by matching their text. Reactions() ties each box to its int in m_values,
// so loading and saving walk the same table. It copies the combo pointers, so BuildControls has to
// run first.
Prop_SMTP::Prop_SMTP(SmtpValues& values, UiSeams& seams) : PropertyPage("Exchange", seams), m_values(values) {}

void Prop_SMTP::BuildControls()
{
    auto* serverGroup = new QGroupBox(QStringLiteral("Exchange Server"), this);
    m_server = Id(Edit(serverGroup), SmtpId::Server);
    m_port = Id(Edit(serverGroup, 6), SmtpId::Port);
    m_timeout = Id(Edit(serverGroup, 6), SmtpId::Timeout);
    auto* serverLayout = new QGridLayout(serverGroup);
    serverLayout->addWidget(FieldLabel(QStringLiteral("&Servername oder IP-Adresse:"), m_server, serverGroup), 0, 0);
    serverLayout->addWidget(m_server, 0, 1);
    serverLayout->addWidget(FieldLabel(QStringLiteral("SMTP &Port:"), m_port, serverGroup), 1, 0);
    serverLayout->addLayout(Row({m_port, nullptr}), 1, 1);
    serverLayout->addWidget(FieldLabel(QStringLiteral("&Timeout (Sekunden):"), m_timeout, serverGroup), 2, 0);
    serverLayout->addLayout(Row({m_timeout, nullptr}), 2, 1);
    serverLayout->setColumnStretch(1, 1);

    auto* reactionGroup = new QGroupBox(QStringLiteral("Erweiterte Einstellungen - nur bei Bedarf anpassen!"), this);
    m_unknownRecipient = Id(new ItemComboBox(true, true, reactionGroup), SmtpId::UnknownRecipient);
    m_refused = Id(new ItemComboBox(true, true, reactionGroup), SmtpId::Refused);
    m_noSender = Id(new ItemComboBox(true, true, reactionGroup), SmtpId::NoSender);
    auto* reactionLayout = new QGridLayout(reactionGroup);
    reactionLayout->addWidget(
        WrappedText(QStringLiteral("Wie soll Kavrin verfahren wenn Exchange die Mail mit Fehlermeldung ablehnt?"),
                    reactionGroup),
        0, 0, 1, 2);
    const std::pair<const char*, ItemComboBox*> rows[] = {
        {"User unknown / mailbox not available / unable to relay", m_unknownRecipient},
        {"message refused / message filtering / antispam", m_refused},
        {"sender address missing", m_noSender},
    };
    // Row 0 holds the introductory text across both columns, so the boxes take rows 1 to 3. The
    // counter advances only after the combo is placed, which keeps a label and its box on one row.
    int row = 1;
    for (const auto& [label, combo] : rows) {
        reactionLayout->addWidget(FieldLabel(QString::fromUtf8(label), combo, reactionGroup), row, 0);
        reactionLayout->addWidget(combo, row++, 1);
    }
    reactionLayout->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(serverGroup);
    layout->addWidget(reactionGroup);
    layout->addStretch(1);
}

// Built anew on each call. The value member is a reference into m_values, so an assignment through
// even a const Reaction changes the stored setting, not a copy.
std::vector<Prop_SMTP::Reaction> Prop_SMTP::Reactions()
{
    return {{ReactionBox::UnknownRecipient, m_unknownRecipient, m_values.React_on_Exchange_Err1},
            {ReactionBox::RefusedMessage, m_refused, m_values.React_on_Exchange_Err2},
            {ReactionBox::MissingSender, m_noSender, m_values.React_on_Exchange_Err3}};
}

void Prop_SMTP::DoDataExchange(DataExchange& dx)
{
    dx.Port(m_port, m_values.Port);
    dx.Text(m_server, m_values.Server);
    // The timeout is exchanged with its limits of 60 and 5000 seconds, so 59 and 5001 lie just
    // outside the range.
    dx.Number(m_timeout, m_values.Timeout, kMinTimeout, kMaxTimeout);
}

void Prop_SMTP::OnInitDialog()
{
    UpdateData(false);
    for (const Reaction& r : Reactions()) {
        // Clearing first keeps the choices from being listed twice if the page is initialised
        // again.
        r.combo->clear();
        for (const ReactionChoice& choice : ReactionChoices(r.box))
            r.combo->AddLine(Qs(ReactionText(choice)), choice.value);
        // A stored number without a text in this box leaves it with no selection instead of
        // showing a wrong choice.
        if (const auto text = ReactionTextFor(r.box, r.value))
            r.combo->SelectExact(Qs(*text));
        else
            r.combo->SelectNone();
    }
}

bool Prop_SMTP::OnApply()
{
    // The reactions are written only after the field exchange has succeeded; a failed exchange
    // returns before any of them changes.
    if (!UpdateData(true))
        return false;
    for (const Reaction& r : Reactions())
        if (const auto value = ReactionFromText(r.box, Utf8(r.combo->currentText())))
            r.value = *value;
    return true;
}

} // namespace kavrin::configui
