// The Advanced page: controls, pattern checks, pairs and address boxes.
#include "configui/pages/Prop_Advanced.h"
#include "configui/pages/Prop_AdvancedIds.h"

#include "configui/dialogs/Dia_AddDomainExchange.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/AdvancedRules.h"
#include "configui/logic/FieldChecks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

namespace kavrin::configui {

const std::array<Prop_Advanced::HeaderCheck, kHeaderFlagCount> Prop_Advanced::kHeaderChecks = {{
    {AdvancedId::HeaderReceivedFor, "Received..for"},
    {AdvancedId::HeaderDeliveredTo, "DELIVERED-TO"},
    {AdvancedId::HeaderResentTo, "RESENT-TO"},
    {AdvancedId::HeaderXResentTo, "X-RESENT-TO"},
    {AdvancedId::HeaderRcptTo, "RCPT-TO"},
    {AdvancedId::HeaderXRcptTo, "X-RCPT-TO"},
    {AdvancedId::HeaderResentCc, "RESENT-CC"},
    {AdvancedId::HeaderResentBcc, "RESENT-BCC"},
    {AdvancedId::HeaderXOriginallyTo, "X-ORIGINALLY-TO"},
    {AdvancedId::HeaderXMdaemonDeliverTo, "X-MDAEMON-DELIVER-TO"},
    {AdvancedId::HeaderOriginalRecipient, "ORIGINAL-RECIPIENT"},
    {AdvancedId::HeaderXWebdeForward, "X-WEBDE-FORWARD"},
    {AdvancedId::HeaderEnvelopeTo, "ENVELOPE-TO"},
    {AdvancedId::HeaderXEnvelopeTo, "X-ENVELOPE-TO"},
    {AdvancedId::HeaderXOriginalTo, "X-ORIGINAL-TO"},
    {AdvancedId::HeaderXRealTo, "X-REAL-TO"},
    {AdvancedId::HeaderXRecipient, "X-RECIPIENT"},
    {AdvancedId::HeaderXTo, "X-TO"},
    {AdvancedId::HeaderXLyris, "X-LYRIS"},
    {AdvancedId::HeaderXApparentlyTo, "X-APPARENTLY-TO"},
    {AdvancedId::HeaderTo, "TO"},
    {AdvancedId::HeaderCc, "CC"},
    {AdvancedId::HeaderXXs4allTo, "X-XS4ALL-To"},
    {AdvancedId::HeaderXDeliveredTo, "X-DELIVERED-TO"},
    {AdvancedId::HeaderXMailHubApparentlyTo, "X-MailHub-Apparently-To"},
    {AdvancedId::HeaderXRcptOriginal, "X-Rcpt-Original"},
    {AdvancedId::HeaderXMailScannerTo, "X-MailScanner-To"},
}};

Prop_Advanced::Prop_Advanced(AdvancedValues& values, UiSeams& seams) : PropertyPage("Spezial", seams), m_values(values)
{
}

void Prop_Advanced::BuildControls()
{
    m_eventLog = Id(new QCheckBox(QStringLiteral("Eventlog-Einträge erlauben"), this), AdvancedId::EventLog);
    m_stripStart = Id(new QCheckBox(QStringLiteral("String vom Beginn der Empfängeradresse entfernen:"), this),
                      AdvancedId::StripStart);
    m_stripEnd = Id(new QCheckBox(QStringLiteral("String vom Ende der Empfängeradresse entfernen:"), this),
                    AdvancedId::StripEnd);
    m_startText = Id(Edit(this), AdvancedId::StartText);
    m_endText = Id(Edit(this), AdvancedId::EndText);
    m_readReceipts =
        Id(new QCheckBox(QStringLiteral("Lesebestätigungs-Anforderungen aus eingehenden Emails entfernen"), this),
           AdvancedId::RemoveReadReceipts);
    m_sensitivity =
        Id(new QCheckBox(QStringLiteral("Vertraulichkeitskennzeichen aus eingehenden Emails entfernen"), this),
           AdvancedId::RemoveSensitivity);
    auto* options = new QGridLayout;
    options->addWidget(m_eventLog, 0, 0, 1, 2);
    options->addWidget(m_stripStart, 1, 0);
    options->addWidget(m_startText, 1, 1);
    options->addWidget(m_stripEnd, 2, 0);
    options->addWidget(m_endText, 2, 1);
    options->addWidget(m_readReceipts, 3, 0, 1, 2);
    options->addWidget(m_sensitivity, 4, 0, 1, 2);
    options->setColumnStretch(1, 1);

    auto* headerGroup = new QGroupBox(QStringLiteral("Ausgewertete Mailheader"), this);
    auto* headerLayout = new QGridLayout(headerGroup);
    constexpr int kRows = 9;
    for (std::size_t i = 0; i < kHeaderChecks.size(); ++i) {
        m_headers[i] = Id(new QCheckBox(QString::fromUtf8(kHeaderChecks[i].label), headerGroup), kHeaderChecks[i].id);
        headerLayout->addWidget(m_headers[i], static_cast<int>(i) % kRows, static_cast<int>(i) / kRows);
    }

    auto* pairGroup = new QGroupBox(QStringLiteral("Ersetzung von Domainnamen"), this);
    m_pairs = Id(new ItemListBox(true, pairGroup), AdvancedId::Pairs);
    auto* add = Id(new QPushButton(QStringLiteral("H&inzufügen"), pairGroup), AdvancedId::AddPair);
    auto* remove = Id(new QPushButton(QStringLiteral("En&tfernen"), pairGroup), AdvancedId::RemovePair);
    add->setAutoDefault(false);
    remove->setAutoDefault(false);
    auto* pairLayout = new QVBoxLayout(pairGroup);
    pairLayout->addWidget(m_pairs, 1);
    pairLayout->addLayout(Row({add, remove, nullptr}));

    auto* middle = new QHBoxLayout;
    middle->addWidget(headerGroup);
    middle->addWidget(pairGroup, 1);

    m_external = Id(new ItemComboBox(true, true), AdvancedId::External);
    m_internal = Id(new ItemComboBox(true, true), AdvancedId::Internal);
    auto* addresses = new QGridLayout;
    addresses->addWidget(FieldLabel(QStringLiteral("Lokale IP für externe/internet Zugriffe (z.B. POP3):"), m_external,
                                    this),
                         0, 0);
    addresses->addWidget(m_external, 0, 1);
    addresses->addWidget(FieldLabel(QStringLiteral("Lokale IP für interne Zugriffe (z.B. Exchange):"), m_internal, this),
                         1, 0);
    addresses->addWidget(m_internal, 1, 1);
    addresses->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addLayout(middle, 1);
    layout->addLayout(addresses);

    connect(m_stripStart, &QCheckBox::clicked, this, [this] { UpdateStripEdits(); });
    connect(m_stripEnd, &QCheckBox::clicked, this, [this] { UpdateStripEdits(); });
    connect(add, &QPushButton::clicked, this, [this] { OnAddDomainReplacement(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemoveDomainReplacement(); });
}

void Prop_Advanced::DoDataExchange(DataExchange& dx)
{
    dx.Check(m_eventLog, m_values.Enable_Eventlog);
    dx.Check(m_stripStart, m_values.Enable_Filter_Recipient_Start);
    dx.Check(m_stripEnd, m_values.Enable_Filter_Recipient_End);
    dx.Text(m_startText, m_values.Filter_Recipient_Start);
    dx.Text(m_endText, m_values.Filter_Recipient_End);
    for (std::size_t i = 0; i < m_headers.size(); ++i)
        dx.Check(m_headers[i], m_values.headerFlags[i]);
    dx.Check(m_readReceipts, m_values.RemoveReadReceiptRequests);
    dx.Check(m_sensitivity, m_values.remove_sensitivity);
    if (!dx.saving())
        return;
    // A pattern that is switched on must compile, or the mail processing
    // would skip it on every mail.
    const std::pair<int, QLineEdit*> strips[] = {{m_values.Enable_Filter_Recipient_Start, m_startText},
                                                 {m_values.Enable_Filter_Recipient_End, m_endText}};
    for (const auto& [on, edit] : strips)
        if (on)
            if (const auto warning = FilterPatternWarning(Utf8(edit->text())))
                dx.Fail(edit, *warning);
}

void Prop_Advanced::OnInitDialog()
{
    UpdateData(false);
    RefreshLists();
    UpdateStripEdits();
}

void Prop_Advanced::UpdateStripEdits()
{
    m_startText->setEnabled(m_stripStart->isChecked());
    m_endText->setEnabled(m_stripEnd->isChecked());
}

void Prop_Advanced::FillAddressBox(ItemComboBox* box, const std::string& stored)
{
    box->clear();
    std::size_t selected = 0;
    const std::vector<AddressEntry> entries = AddressEntries(m_values.LocalAddresses, stored, selected);
    for (const AddressEntry& entry : entries)
        box->AddLine(Qs(entry.text), entry.position >= 0 ? std::optional<int>(entry.position) : std::nullopt);
    // The selected entry is the first of its text: a choice before the
    // stored extra entry, which no choice equals.
    box->SelectExact(Qs(entries[selected].text));
}

void Prop_Advanced::RefreshPairList()
{
    m_pairs->ShowEntries(m_values.Exchanged_Domains, [](const auto& pair) { return Qs(PairLine(*pair)); });
}

void Prop_Advanced::RefreshLists()
{
    RefreshPairList();
    FillAddressBox(m_external, m_values.External_source_IP);
    FillAddressBox(m_internal, m_values.Internal_source_IP);
}

std::string Prop_Advanced::AddressOf(const ItemComboBox* box) const
{
    return AddressFromBox(m_values.LocalAddresses, box->SelectedData(), Utf8(box->currentText()));
}

bool Prop_Advanced::OnApply()
{
    if (!UpdateData(true))
        return false;
    m_values.External_source_IP = AddressOf(m_external);
    m_values.Internal_source_IP = AddressOf(m_internal);
    return true;
}

void Prop_Advanced::OnAddDomainReplacement()
{
    Dia_AddDomainExchange dialog(Seams(), this);
    if (!Seams().RunDialog(dialog))
        return;
    auto pair = std::make_shared<sExchanged_Domain>();
    pair->OldDomain = NormaliseDomain(dialog.m_strOld);
    pair->NewDomain = NormaliseDomain(dialog.m_strNew);
    m_values.Exchanged_Domains.push_back(std::move(pair));
    RefreshPairList();
}

void Prop_Advanced::OnRemoveDomainReplacement()
{
    if (m_pairs->EraseSelected(m_values.Exchanged_Domains))
        RefreshPairList();
}

} // namespace kavrin::configui
