// The account dialog: controls, the record to fields and back, the server
// type's port, the following display name and the enabling rules.
#include "configui/dialogs/Dia_POP3Setting.h"
#include "configui/dialogs/Dia_POP3SettingIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/logic/AccountEditing.h"
#include "configui/logic/FieldChecks.h"
#include "configui/logic/UiTexts.h"
#include "core/codec/TextWords.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>

namespace kavrin::configui {

namespace {

// Edits one mail account on a copy of its record. The constructor spreads the record over plain
// members, BuildControls creates the widgets and connects their signals, and DoDataExchange moves
// values between members and widgets and checks them. OnOK writes the members back into m_account
// once that exchange has succeeded, so the caller finds the result there. While the dialog is
// open, the handlers work on the live widget state and leave the members alone.
constexpr int kMinTimeout = 10;
constexpr int kMaxTimeout = 1200;

} // namespace

Dia_POP3Setting::Dia_POP3Setting(const POP3_IMAP_Properties& account, UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("POP3/IMAP Server Einstellungen"), seams, parent), m_account(account)
{
    // Any nonzero Distribute selects the collective mailbox, index 0, and zero selects the single
    // mailbox, index 1. OnOK reverses this and writes 1 or 0, so a stored 5 would come back as 1.
    m_nKind = account.Distribute != 0 ? 0 : 1;
    m_nKeepMode = account.Leave_Mail_on_Host;
    m_nDays = account.Leave_Mail_on_Host_days;
    m_strForward = account.Forward_all_to;
    m_strPassword = account.Password;
    m_nPort = account.Port;
    m_strServer = account.Server;
    m_strUser = account.Username;
    m_nTimeout = account.Timeout;
    m_bReroute = account.Reroute_unknown ? 1 : 0;
    m_strRerouteTo = account.Reroute_unknown_to;
    m_nServerType = ServerTypeOf(account);
    m_strDisplayName = account.Displayname;
    // An account without a display name gets one made from user and server. OnOK stores it like a
    // typed name, so merely confirming the dialog gives the record a name.
    if (m_strDisplayName.empty())
        m_strDisplayName = DefaultDisplayName(m_strUser, m_strServer);
    // Remembers the user and server that the shown name is measured against. OnChangeUserOrServer
    // needs this pair at the first keystroke.
    m_followedUser = m_strUser;
    m_followedServer = m_strServer;
    BuildControls();
    // Has to follow BuildControls, because it reads the radio groups and the check box. It is
    // called directly since clicked reports the user's clicks and not states set by code.
    UpdateControls();
}

void Dia_POP3Setting::BuildControls()
{
    auto* serverGroup = new QGroupBox(this);
    m_displayName = Id(Edit(serverGroup, 30), Pop3SettingId::DisplayName);
    m_server = Id(Edit(serverGroup, 30), Pop3SettingId::Server);
    m_port = Id(Edit(serverGroup, 6), Pop3SettingId::Port);
    m_user = Id(Edit(serverGroup, 30), Pop3SettingId::User);
    m_password = Id(Edit(serverGroup, 30, true), Pop3SettingId::Password);
    m_timeout = Id(Edit(serverGroup, 6), Pop3SettingId::Timeout);
    auto* types = new QHBoxLayout;
    const std::pair<const char*, int> typeButtons[] = {{"POP3", Pop3SettingId::Pop3},
                                                       {"POP3-SSL", Pop3SettingId::Pop3Ssl},
                                                       {"IMAP", Pop3SettingId::Imap},
                                                       {"IMAP-SSL", Pop3SettingId::ImapSsl}};
    // Add is given no index, so the order in the table decides which type a button stands for. It
    // has to agree with the index that ServerTypeOf returns and SetServerType takes.
    for (const auto& [text, id] : typeButtons)
        types->addWidget(m_typeGroup.Add(text, id, serverGroup));
    types->addStretch(1);
    auto* serverLayout = new QGridLayout(serverGroup);
    int row = 0;
    // A label is placed at row and the field beside it at row++, so both share a line and the next
    // pair moves down. A new field must keep this pattern, or it lands on top of its neighbour.
    serverLayout->addWidget(FieldLabel(QStringLiteral("Anzeigename für Konto:"), m_displayName, serverGroup), row, 0);
    serverLayout->addLayout(
        Row({m_displayName, new QLabel(QStringLiteral("(nur für die Anzeige im Log  und Admin)"), serverGroup),
             nullptr}),
        row++, 1);
    serverLayout->addWidget(FieldLabel(QStringLiteral("Server (Name oder IP):"), m_server, serverGroup), row, 0);
    serverLayout->addWidget(m_server, row++, 1, Qt::AlignLeft);
    serverLayout->addLayout(types, row++, 1);
    serverLayout->addWidget(
        new QLabel(QStringLiteral("(Standard: POP3: 110, POP3-SSL: 995, IMAP: 143, IMAP-SSL: 993)"), serverGroup),
        row++, 1);
    serverLayout->addWidget(FieldLabel(QStringLiteral("IP Portnummer:"), m_port, serverGroup), row, 0);
    serverLayout->addWidget(m_port, row++, 1, Qt::AlignLeft);
    serverLayout->addWidget(FieldLabel(QStringLiteral("Benutzername:"), m_user, serverGroup), row, 0);
    serverLayout->addWidget(m_user, row++, 1, Qt::AlignLeft);
    serverLayout->addWidget(FieldLabel(QString::fromUtf8(texts::kPasswordLabel), m_password, serverGroup), row, 0);
    serverLayout->addWidget(m_password, row++, 1, Qt::AlignLeft);
    serverLayout->addWidget(FieldLabel(QString::fromUtf8(texts::kTimeoutLabel), m_timeout, serverGroup), row, 0);
    serverLayout->addWidget(m_timeout, row++, 1, Qt::AlignLeft);
    serverLayout->setColumnStretch(1, 1);

    auto* kindGroup = new QGroupBox(this);
    // Collective is added before single, which makes them index 0 and 1. The constructor,
    // DoDataExchange and OnOK all rely on these numbers for m_nKind.
    auto* collective = m_kindGroup.Add("Sammelpostfach:\nEmpfänger nur nach Domains filtern (Domänen bitte bei "
                                       "\"Akzeptierte Empfängerdomänen\" eintragen!)",
                                       Pop3SettingId::Collective, kindGroup);
    auto* single = m_kindGroup.Add("Einzelpostfach:\nMail von diesem Postfach immer an folgende (SMTP-Email-) "
                                   "Adresse auf dem Server weiterleiten:",
                                   Pop3SettingId::Single, kindGroup);
    m_forward = Id(Edit(kindGroup), Pop3SettingId::Forward);
    m_reroute = Id(new QCheckBox(QStringLiteral("Mails an unbekannte Adressen umleiten an:"), kindGroup),
                   Pop3SettingId::Reroute);
    m_rerouteTo = Id(Edit(kindGroup), Pop3SettingId::RerouteTo);
    auto* kindLayout = new QGridLayout(kindGroup);
    kindLayout->addWidget(collective, 0, 0, 1, 2);
    kindLayout->addWidget(m_reroute, 1, 0);
    kindLayout->addWidget(m_rerouteTo, 1, 1);
    kindLayout->addWidget(single, 2, 0, 1, 2);
    kindLayout->addWidget(m_forward, 3, 0, 1, 2);
    kindLayout->setColumnMinimumWidth(0, 0);
    kindLayout->setColumnStretch(1, 1);

    auto* keepGroup = new QGroupBox(this);
    // The order of these three buttons is the meaning of m_nKeepMode, which is loaded from and
    // saved to Leave_Mail_on_Host without conversion. Swapping two of them would change what
    // existing accounts do with their mail on the server.
    auto* remove =
        m_keepGroup.Add("Heruntergeladene Email vom POP3-Server löschen (Standard)", Pop3SettingId::Delete, keepGroup);
    auto* keep = m_keepGroup.Add("Kopie der geladenen Email auf dem Server belassen (unbegrenzt)", Pop3SettingId::Keep,
                                 keepGroup);
    auto* keepDays = m_keepGroup.Add("Kopie der geladenen Email", Pop3SettingId::KeepDays, keepGroup);
    m_days = Id(Edit(keepGroup, 5), Pop3SettingId::Days);
    auto* keepLayout = new QVBoxLayout(keepGroup);
    keepLayout->addWidget(remove);
    keepLayout->addWidget(keep);
    keepLayout->addLayout(Row({keepDays, m_days,
                               FieldLabel(QStringLiteral("Tage auf dem Server belassen, dann löschen"), nullptr,
                                          keepGroup),
                               nullptr}));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(serverGroup);
    layout->addWidget(kindGroup);
    layout->addWidget(keepGroup);
    FinishLayout(layout);

    // The kind, the keep mode and the reroute check are the three inputs of UpdateControls, so a
    // click on any of them recomputes the enabling.
    m_kindGroup.OnClicked([this] { UpdateControls(); });
    m_keepGroup.OnClicked([this] { UpdateControls(); });
    connect(m_reroute, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    m_typeGroup.OnClicked([this] { OnServerTypeChanged(); });
    // textEdited fires for the user's typing but not for setText, so filling the edits from the
    // members does not start a change of the display name.
    connect(m_user, &QLineEdit::textEdited, this, [this] { OnChangeUserOrServer(); });
    connect(m_server, &QLineEdit::textEdited, this, [this] { OnChangeUserOrServer(); });
    m_server->setFocus();
}

// Runs in both directions, from members to widgets and back. The address rules stand last because
// they read m_nKind and m_bReroute, which must already hold the current choice when saving.
void Dia_POP3Setting::DoDataExchange(DataExchange& dx)
{
    dx.Text(m_forward, m_strForward);
    dx.RequiredText(m_server, m_strServer, texts::kServerMissing);
    dx.Port(m_port, m_nPort);
    dx.RequiredText(m_user, m_strUser, texts::kUserMissing);
    dx.RequiredText(m_password, m_strPassword, texts::kPasswordMissing);
    dx.Radio(m_kindGroup, m_nKind);
    dx.Number(m_timeout, m_nTimeout, kMinTimeout, kMaxTimeout);
    dx.RadioKeeping(m_keepGroup, m_nKeepMode);
    dx.Number(m_days, m_nDays);
    dx.Check(m_reroute, m_bReroute);
    dx.Text(m_rerouteTo, m_strRerouteTo);
    dx.Radio(m_typeGroup, m_nServerType);
    dx.Text(m_displayName, m_strDisplayName);
    // Where the mail goes may not be left to a guess.
    dx.RequireAddress(m_forward, m_nKind == 1);
    // At most one of the two addresses is required. Kind 1 needs the forward address, even with
    // the reroute box ticked; kind 0 needs the reroute address only if the box is ticked, and
    // neither if it is not.
    dx.RequireAddress(m_rerouteTo, m_nKind == 0 && m_bReroute != 0);
}

void Dia_POP3Setting::UpdateControls()
{
    // Takes the state from the widgets, because a click does not run the data exchange and the
    // members may still hold older values.
    const AccountEnabling e = AccountEnablingFor(m_kindGroup.Index(), m_reroute->isChecked(), m_keepGroup.Index());
    m_forward->setEnabled(e.forwardAddress);
    m_reroute->setEnabled(e.rerouteCheck);
    m_rerouteTo->setEnabled(e.rerouteAddress);
    m_days->setEnabled(e.days);
}

// Passes the port in the edit and the newly chosen type to PortAfterTypeChange and shows what it
// returns. The edit is changed, not m_nPort, which follows at the next exchange.
void Dia_POP3Setting::OnServerTypeChanged()
{
    // Only a port the edit holds as a number can be a standard port.
    if (const auto port = ParseWholeNumber(Utf8(m_port->text())))
        m_port->setText(QString::number(PortAfterTypeChange(*port, m_typeGroup.Index())));
    UpdateControls();
}

void Dia_POP3Setting::OnChangeUserOrServer()
{
    const std::string user = Utf8(m_user->text());
    const std::string server = Utf8(m_server->text());
    const std::string shown = Utf8(m_displayName->text());
    // Gets the previous user and server as well as the new ones, since only the previous pair can
    // show whether the name still follows them or was typed by hand.
    const std::string following = FollowingDisplayName(shown, m_followedUser, m_followedServer, user, server);
    // Leaving an unchanged name alone also leaves the cursor and undo history of that edit alone.
    if (following != shown)
        m_displayName->setText(Qs(following));
    // Updated after every edit, even if the name stayed the same, so the next keystroke is
    // compared with the state just before it. Doing this before the call above would lose the old
    // pair.
    m_followedUser = user;
    m_followedServer = server;
}

void Dia_POP3Setting::OnOK()
{
    // If a check fails, the dialog stays open and m_account is still the record as it was opened.
    if (!UpdateData(true))
        return;
    // Fields that are not assigned below keep the values they came with. Server, user name and
    // both addresses are trimmed, while password and display name are stored untrimmed, so a blank
    // at the end of a password survives.
    POP3_IMAP_Properties& a = m_account;
    a.Forward_all_to = TrimWhiteSpace(m_strForward);
    a.Password = m_strPassword;
    a.Port = m_nPort;
    a.Server = TrimWhiteSpace(m_strServer);
    a.Username = TrimWhiteSpace(m_strUser);
    a.Distribute = m_nKind == 0 ? 1 : 0;
    a.Timeout = m_nTimeout;
    a.Leave_Mail_on_Host = m_nKeepMode;
    a.Leave_Mail_on_Host_days = m_nDays;
    a.Reroute_unknown = m_bReroute != 0;
    a.Reroute_unknown_to = TrimWhiteSpace(m_strRerouteTo);
    // Turns the button index back into the record's own form, the reverse of ServerTypeOf in the
    // constructor.
    SetServerType(a, m_nServerType);
    a.Displayname = m_strDisplayName;
    accept();
}

} // namespace kavrin::configui
