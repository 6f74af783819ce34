// The POP3/IMAP page: controls, the two sorted lists and their dialogs.
#include "configui/pages/Prop_POP3.h"
#include "configui/pages/Prop_POP3Ids.h"

#include "configui/dialogs/Dia_POP3Setting.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/AccountEditing.h"

#include <QGridLayout>
#include <QGroupBox>

namespace kavrin::configui {

// Maintains the polled accounts, the accepted domains and the number of messages per pass in a
// Pop3Values held by reference. Only the number goes through DoDataExchange; the list handlers
// change the vectors in m_values at once and then call RefreshLists to show them. A handler finds
// the entry for a selected line through the list box, which gives a position in the vector and not
// the row on screen.
Prop_POP3::Prop_POP3(Pop3Values& values, UiSeams& seams) : PropertyPage("POP3/IMAP", seams), m_values(values) {}

void Prop_POP3::BuildControls()
{
    auto* accountGroup = new QGroupBox(QStringLiteral("Abgefragte POP3 und IMAP Server"), this);
    m_accounts = Id(new ItemListBox(true, accountGroup), Pop3Id::Accounts);
    auto* accountLayout = new QHBoxLayout(accountGroup);
    accountLayout->addWidget(m_accounts, 1);
    accountLayout->addLayout(
        ButtonColumn(accountGroup, {{Pop3Id::AddAccount, "&Hinzufügen", [this] { OnAddAccount(); }},
                                    {Pop3Id::ChangeAccount, "&Ändern", [this] { OnChangeAccount(); }},
                                    {Pop3Id::RemoveAccount, "E&ntfernen", [this] { OnRemoveAccount(); }},
                                    {Pop3Id::ToggleAccount, "&Ein/Aus", [this] { OnToggleAccount(); }}}));

    auto* domainGroup = new QGroupBox(QStringLiteral("Akzeptierte Empfänger-Domänen"), this);
    m_domains = Id(new ItemListBox(true, domainGroup), Pop3Id::Domains);
    auto* domainLayout = new QHBoxLayout(domainGroup);
    domainLayout->addWidget(m_domains, 1);
    domainLayout->addLayout(
        ButtonColumn(domainGroup, {{Pop3Id::AddDomain, "H&inzufügen", [this] { OnAddDomain(); }},
                                   {Pop3Id::RemoveDomain, "En&tfernen", [this] { OnRemoveDomain(); }}}));

    m_perPass = Id(Edit(this, 6), Pop3Id::PerPass);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(accountGroup, 3);
    layout->addWidget(domainGroup, 2);
    layout->addLayout(Row({FieldLabel(QStringLiteral("Maximale Anzahl in einem Durchgang heruntergeladene Emails:"),
                                      m_perPass, this),
                           m_perPass, nullptr}));

    // A double click does the same as the change button, including its check for a selection.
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
    // Has to run after each change to the vectors: the lines refer to entries by position, and an
    // erase shifts the positions of those behind it.
    m_accounts->ShowEntries(m_values.Mailboxes, [](const auto& account) { return Qs(AccountLine(*account)); });
    m_domains->ShowEntries(m_values.Domains, [](const std::string& domain) { return Qs(domain); });
}

void Prop_POP3::OnAddAccount()
{
    Dia_POP3Setting dialog(POP3_IMAP_Properties{}, Seams(), this);
    // The vector grows only if the dialog is confirmed; the new account goes to the end of the
    // polling order.
    if (Seams().RunDialog(dialog))
        m_values.Mailboxes.push_back(std::make_shared<POP3_IMAP_Properties>(dialog.m_account));
    RefreshLists();
}

void Prop_POP3::OnChangeAccount()
{
    // Empty when there is no usable selection. The vector's size is passed along as the bound for
    // the position.
    const auto position = m_accounts->SelectedPosition(m_values.Mailboxes.size());
    if (!position)
        return;
    Dia_POP3Setting dialog(*m_values.Mailboxes[*position], Seams(), this);
    if (!Seams().RunDialog(dialog))
        return;
    // The changed account is a new object at the end, not a write through the old pointer.
    // Changing the first of A, B, C gives B, C, A. The position is valid only until the erase, so
    // it must not be used after it.
    m_values.Mailboxes.erase(m_values.Mailboxes.begin() + static_cast<std::ptrdiff_t>(*position));
    m_values.Mailboxes.push_back(std::make_shared<POP3_IMAP_Properties>(dialog.m_account));
    RefreshLists();
}

void Prop_POP3::OnRemoveAccount()
{
    // Erases from the vector itself; the lists are rebuilt only if an entry was removed.
    if (m_accounts->EraseSelected(m_values.Mailboxes))
        RefreshLists();
}

void Prop_POP3::OnToggleAccount()
{
    const auto position = m_accounts->SelectedPosition(m_values.Mailboxes.size());
    if (!position)
        return;
    // Changes the account object in place, so unlike OnChangeAccount it keeps the account's place
    // in the polling order.
    ToggleAccount(*m_values.Mailboxes[*position]);
    RefreshLists();
}

void Prop_POP3::OnAddDomain()
{
    Dia_AddDomain dialog(Seams(), this);
    // The text is normalised before it is stored, so the list shows the stored form, which may
    // differ from what was typed.
    if (Seams().RunDialog(dialog))
        m_values.Domains.push_back(NormaliseAcceptedDomain(dialog.m_text));
    RefreshLists();
}

void Prop_POP3::OnRemoveDomain()
{
    if (m_domains->EraseSelected(m_values.Domains))
        RefreshLists();
}

} // namespace kavrin::configui
