// The POP3/IMAP page: controls, the two sorted lists and their dialogs.
#include "configui/pages/Prop_POP3.h"

#include "configui/dialogs/Dia_POP3Setting.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/AccountEditing.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

namespace kavrin::configui {

Prop_POP3::Prop_POP3(Pop3Values& values, UiSeams& seams) : PropertyPage("POP3/IMAP", seams), m_values(values) {}

void Prop_POP3::BuildControls()
{
    auto* accountGroup = new QGroupBox(QStringLiteral("Abgefragte POP3 und IMAP Server"), this);
    m_accounts = Id(new ItemListBox(true, accountGroup), 1010);
    auto* accountButtons = new QVBoxLayout;
    const std::pair<int, const char*> accountActions[] = {
        {1011, "&Hinzufügen"}, {1012, "&Ändern"}, {1013, "E&ntfernen"}, {1014, "&Ein/Aus"}};
    std::vector<QPushButton*> buttons;
    for (const auto& [id, text] : accountActions) {
        buttons.push_back(Id(new QPushButton(QString::fromUtf8(text), accountGroup), id));
        accountButtons->addWidget(buttons.back());
    }
    accountButtons->addStretch(1);
    auto* accountLayout = new QHBoxLayout(accountGroup);
    accountLayout->addWidget(m_accounts, 1);
    accountLayout->addLayout(accountButtons);

    auto* domainGroup = new QGroupBox(QStringLiteral("Akzeptierte Empfänger-Domänen"), this);
    m_domains = Id(new ItemListBox(true, domainGroup), 1008);
    buttons.push_back(Id(new QPushButton(QStringLiteral("H&inzufügen"), domainGroup), 1015));
    buttons.push_back(Id(new QPushButton(QStringLiteral("En&tfernen"), domainGroup), 1016));
    auto* domainLayout = new QHBoxLayout(domainGroup);
    domainLayout->addWidget(m_domains, 1);
    auto* domainButtons = new QVBoxLayout;
    domainButtons->addWidget(buttons[4]);
    domainButtons->addWidget(buttons[5]);
    domainButtons->addStretch(1);
    domainLayout->addLayout(domainButtons);
    for (QPushButton* b : buttons)
        b->setAutoDefault(false);

    m_perPass = Id(Edit(this, 6), 1032);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(accountGroup, 3);
    layout->addWidget(domainGroup, 2);
    layout->addLayout(Row({FieldLabel(QStringLiteral("Maximale Anzahl in einem Durchgang heruntergeladene Emails:"),
                                      m_perPass, this),
                           m_perPass, nullptr}));

    connect(buttons[0], &QPushButton::clicked, this, [this] { OnAddAccount(); });
    connect(buttons[1], &QPushButton::clicked, this, [this] { OnChangeAccount(); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { OnRemoveAccount(); });
    connect(buttons[3], &QPushButton::clicked, this, [this] { OnToggleAccount(); });
    connect(buttons[4], &QPushButton::clicked, this, [this] { OnAddDomain(); });
    connect(buttons[5], &QPushButton::clicked, this, [this] { OnRemoveDomain(); });
    connect(m_accounts, &QListWidget::itemDoubleClicked, this, [this] { OnChangeAccount(); });
}

void Prop_POP3::DoDataExchange(DataExchange& dx) { dx.Number(m_perPass, m_values.maxnrinonepass); }

void Prop_POP3::OnInitDialog()
{
    UpdateData(false);
    RefreshLists();
}

void Prop_POP3::RefreshLists()
{
    m_accounts->clear();
    for (std::size_t i = 0; i < m_values.Mailboxes.size(); ++i)
        m_accounts->AddLine(Qs(AccountLine(*m_values.Mailboxes[i])), static_cast<int>(i));
    m_domains->clear();
    for (std::size_t i = 0; i < m_values.Domains.size(); ++i)
        m_domains->AddLine(Qs(m_values.Domains[i]), static_cast<int>(i));
}

void Prop_POP3::OnAddAccount()
{
    Dia_POP3Setting dialog(POP3_IMAP_Properties{}, Seams(), this);
    if (Seams().RunDialog(dialog))
        m_values.Mailboxes.push_back(std::make_shared<POP3_IMAP_Properties>(dialog.m_account));
    RefreshLists();
}

void Prop_POP3::OnChangeAccount()
{
    const auto position = m_accounts->SelectedPosition(m_values.Mailboxes.size());
    if (!position)
        return;
    Dia_POP3Setting dialog(*m_values.Mailboxes[*position], Seams(), this);
    if (!Seams().RunDialog(dialog))
        return;
    m_values.Mailboxes.erase(m_values.Mailboxes.begin() + static_cast<std::ptrdiff_t>(*position));
    m_values.Mailboxes.push_back(std::make_shared<POP3_IMAP_Properties>(dialog.m_account));
    RefreshLists();
}

void Prop_POP3::OnRemoveAccount()
{
    const auto position = m_accounts->SelectedPosition(m_values.Mailboxes.size());
    if (!position)
        return;
    m_values.Mailboxes.erase(m_values.Mailboxes.begin() + static_cast<std::ptrdiff_t>(*position));
    RefreshLists();
}

void Prop_POP3::OnToggleAccount()
{
    const auto position = m_accounts->SelectedPosition(m_values.Mailboxes.size());
    if (!position)
        return;
    ToggleAccount(*m_values.Mailboxes[*position]);
    RefreshLists();
}

void Prop_POP3::OnAddDomain()
{
    Dia_AddDomain dialog(Seams(), this);
    if (Seams().RunDialog(dialog))
        m_values.Domains.push_back(NormaliseAcceptedDomain(dialog.m_text));
    RefreshLists();
}

void Prop_POP3::OnRemoveDomain()
{
    const auto position = m_domains->SelectedPosition(m_values.Domains.size());
    if (!position)
        return;
    m_values.Domains.erase(m_values.Domains.begin() + static_cast<std::ptrdiff_t>(*position));
    RefreshLists();
}

} // namespace kavrin::configui
