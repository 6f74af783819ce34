// The Spam page: controls, the server list, the word-list rows and their dialogs.
#include "configui/pages/Prop_Spam.h"
#include "configui/pages/Prop_SpamIds.h"

#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "core/config/SettingValues.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QToolButton>

namespace kavrin::configui {

namespace {

// Edits SpamValues: a switch and an action exchanged through DoDataExchange, a vector of servers,
// and the word lists behind the table WordListRows(). The index into that table also selects the
// label in m_labels and is what each "..." button passes to OnEditWordList. Servers and words are
// changed directly in m_values once a dialog is confirmed, and RefreshLists then redraws the
// server lines and the counts. Server builds the entry that both adding and changing a server
// append, setting only its name.
std::shared_ptr<Spamserver_Properties> Server(const std::string& name)
{
    auto server = std::make_shared<Spamserver_Properties>();
    server->Name = name;
    return server;
}

} // namespace

Prop_Spam::Prop_Spam(SpamValues& values, UiSeams& seams) : PropertyPage("Spam", seams), m_values(values) {}

void Prop_Spam::BuildControls()
{
    m_enable = Id(new QCheckBox(QStringLiteral("Anti Spam Funktion einschalten"), this), SpamId::Enable);

    auto* serverGroup = new QGroupBox(QStringLiteral("Diese DNS Open Relay / Blacklist Server nutzen"), this);
    m_servers = Id(new ItemListBox(true, serverGroup), SpamId::Servers);
    auto* serverLayout = new QHBoxLayout(serverGroup);
    serverLayout->addWidget(m_servers, 1);
    serverLayout->addLayout(
        ButtonColumn(serverGroup, {{SpamId::AddServer, "&Hinzufügen", [this] { OnAddServer(); }},
                                   {SpamId::ChangeServer, "&Ändern", [this] { OnChangeServer(); }},
                                   {SpamId::RemoveServer, "&Entfernen", [this] { OnRemoveServer(); }}}));

    auto* actionGroup = new QGroupBox(QStringLiteral("Was mit Spam Emails passieren soll"), this);
    // The buttons join the group in the order redirect, mark, delete, and Antispam_Mode is
    // exchanged with that group. The operator field is laid out directly below the choice it
    // belongs to.
    auto* toOperator = m_action.Add("&Umleiten an den Spam-Operator", SpamId::ToOperator, actionGroup);
    m_operator = Id(Edit(actionGroup, 28), SpamId::Operator);
    auto* actionLayout = new QVBoxLayout(actionGroup);
    actionLayout->addWidget(toOperator);
    actionLayout->addWidget(m_operator);
    actionLayout->addWidget(
        m_action.Add("&Empfänger mit \"[SPAM]\" im Betreff zustellen", SpamId::MarkSubject, actionGroup));
    actionLayout->addWidget(m_action.Add("Spam Email &löschen", SpamId::Delete, actionGroup));
    actionLayout->addStretch(1);

    QGroupBox* listGroups[] = {new QGroupBox(QStringLiteral("Selbst definierte Whitelist"), this),
                               new QGroupBox(QStringLiteral("Selbst definierte Blacklist"), this)};
    QGridLayout* listLayouts[] = {new QGridLayout(listGroups[0]), new QGridLayout(listGroups[1])};
    const auto& rows = WordListRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QGroupBox* group = listGroups[rows[i].blacklist ? 1 : 0];
        m_labels[i] = Id(new QLabel(QString::fromUtf8(rows[i].label), group), rows[i].labelId);
        // A narrow button as the "..." of a field: a push button would take a word's width.
        auto* edit = Id(new QToolButton(group), rows[i].buttonId);
        edit->setText(QStringLiteral("..."));
        // The text has to be set before this, since the size hint is computed from it.
        edit->setMinimumWidth(edit->sizeHint().width() + 12);
        // The index is captured by value, so each button keeps its own row after the loop has
        // moved on.
        connect(edit, &QToolButton::clicked, this, [this, i] { OnEditWordList(i); });
        // Both groups count their grid rows from 0. With twelve table rows the half is 6, so
        // entries 2 and 8 both land on grid row 2, one in each group. This needs the table to hold
        // one colour in its first half and the other in its second; mixed entries could share a
        // cell.
        const int at = static_cast<int>(i % (rows.size() / 2));
        listLayouts[rows[i].blacklist ? 1 : 0]->addWidget(m_labels[i], at, 0);
        listLayouts[rows[i].blacklist ? 1 : 0]->addWidget(edit, at, 1);
    }
    for (QGridLayout* grid : listLayouts)
        grid->setColumnStretch(0, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(serverGroup, 1);
    top->addWidget(actionGroup);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(listGroups[0], 1);
    bottom->addWidget(listGroups[1], 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enable);
    layout->addLayout(top, 1);
    layout->addLayout(bottom);

    connect(m_servers, &QListWidget::itemDoubleClicked, this, [this] { OnChangeServer(); });
}

void Prop_Spam::DoDataExchange(DataExchange& dx)
{
    dx.RadioKeeping(m_action, m_values.Antispam_Mode);
    dx.Text(m_operator, m_values.Spam_Operator);
    dx.Check(m_enable, m_values.Enable_Antispam);
    // Must stay last: the condition is evaluated here, after the lines above have exchanged the
    // switch and the mode. On saving, an earlier check would judge the old settings. The operator
    // address is required only while the filter is on and spam is redirected.
    dx.RequireAddress(m_operator, m_values.Enable_Antispam != 0 && m_values.Antispam_Mode == kSpamToOperator);
}

void Prop_Spam::OnInitDialog()
{
    UpdateData(false);
    RefreshLists();
}

void Prop_Spam::RefreshLists()
{
    m_servers->ShowEntries(m_values.Spamservers,
                           [](const auto& server) { return Qs(server ? server->Name : std::string()); });
    const auto& rows = WordListRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& list = ListOfRow(rows[i], m_values.Whitelist, m_values.Blacklist);
        // The label's current text is fed back in at each refresh, so CountedLabel has to accept a
        // text that already carries a count.
        m_labels[i]->setText(Qs(CountedLabel(Utf8(m_labels[i]->text()), list.size())));
    }
}

void Prop_Spam::OnAddServer()
{
    DiaBlocklist dialog({}, Seams(), this);
    if (Seams().RunDialog(dialog))
        m_values.Spamservers.push_back(Server(dialog.m_text));
    RefreshLists();
}

void Prop_Spam::OnRemoveServer()
{
    if (m_servers->EraseSelected(m_values.Spamservers))
        RefreshLists();
}

void Prop_Spam::OnChangeServer()
{
    // The list is displayed sorted while the vector keeps its own order, so the selected line has
    // to be translated into a vector position before it can be used as an index.
    const auto position = m_servers->SelectedPosition(m_values.Spamservers.size());
    if (!position)
        return;
    const auto& old = m_values.Spamservers[*position];
    DiaBlocklist dialog(old ? old->Name : std::string(), Seams(), this);
    if (!Seams().RunDialog(dialog))
        return;
    // The old entry is replaced, not renamed: changing the first of A, B, C to D leaves B, C, D.
    // The reference old refers into the vector and must not be used from here on. An empty pointer
    // opens the dialog with no text and is replaced by a real entry.
    m_values.Spamservers.erase(m_values.Spamservers.begin() + static_cast<std::ptrdiff_t>(*position));
    m_values.Spamservers.push_back(Server(dialog.m_text));
    RefreshLists();
}

void Prop_Spam::OnEditWordList(std::size_t row)
{
    // The checked at() throws for a row outside the table, before the unchecked access to m_labels
    // below.
    const WordListRow& r = WordListRows().at(row);
    EditWordList(ListOfRow(r, m_values.Whitelist, m_values.Blacklist), WordListTitle(Utf8(m_labels[row]->text())));
}

// The list is a reference to one of the page's own vectors, so assigning the dialog's result
// changes m_values directly; the refresh then updates the count on its label.
void Prop_Spam::EditWordList(std::vector<std::string>& list, const std::string& title)
{
    Dia_Listedit dialog(list, title, Seams(), this);
    if (Seams().RunDialog(dialog))
        list = dialog.m_list;
    RefreshLists();
}

} // namespace kavrin::configui
