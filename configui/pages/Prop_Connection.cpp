// The Connection page's controls, list and enabling.
#include "configui/pages/Prop_Connection.h"
#include "configui/pages/Prop_ConnectionIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/ConnectionRules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

namespace kavrin::configui {

// Edits the dial-up and proxy settings in a ConnectionValues held by reference. A click on a
// choice that affects other fields goes through TakeAndUpdate: the widgets are saved into
// m_values, then UpdateControls rebuilds the connection list, sets the enabling and writes
// m_values back to the widgets. OnApply takes the same path but stops when the save fails. Since
// UpdateControls ends by overwriting the widgets, edits have to be saved before it runs.
Prop_Connection::Prop_Connection(ConnectionValues& values, UiSeams& seams)
    : PropertyPage("Verbindung", seams), m_values(values)
{
}

void Prop_Connection::BuildControls()
{
    auto* direct = Id(new QRadioButton(QStringLiteral("POP3 Server direkt ansprechen"), this), ConnectionId::Direct);
    auto* dialup = Id(new QRadioButton(QStringLiteral("Eine Verbindung mit dem DFÜ-Netzwerk herstellen"), this),
                      ConnectionId::DialUp);
    // The position in the group is the value of connectionKind: direct is 0, dial-up 1.
    // OnInitDialog compares with that 1 and UpdateControls reaches the dial-up button as
    // Button(1), so the order of these two calls matters.
    m_kind.Add(direct);
    m_kind.Add(dialup);

    auto* dialGroup = new QGroupBox(QStringLiteral("DFÜ-Netzwerk Verbindung"), this);
    m_connection = Id(new ItemComboBox(true, false, dialGroup), ConnectionId::Connection);
    m_user = Id(Edit(dialGroup), ConnectionId::User);
    m_password = Id(Edit(dialGroup, 0, true), ConnectionId::Password);
    m_hangUp =
        Id(new QCheckBox(QStringLiteral("Verbindung nach dem Download unterbrechen"), dialGroup), ConnectionId::HangUp);
    m_autoPoll = Id(new QCheckBox(QStringLiteral("Abruf automatisch alle"), dialGroup), ConnectionId::AutoPoll);
    m_minutes = Id(Edit(dialGroup, 4), ConnectionId::Minutes);
    m_anyConnection =
        Id(new QCheckBox(QStringLiteral("Automatischer Abruf bei JEDER bestehenden DFÜ-Verbindung "), dialGroup),
           ConnectionId::AnyConnection);
    auto* dialLayout = new QGridLayout(dialGroup);
    dialLayout->addWidget(FieldLabel(QStringLiteral("Verbindungsname:"), m_connection, dialGroup), 0, 0);
    dialLayout->addWidget(m_connection, 0, 1);
    dialLayout->addWidget(FieldLabel(QStringLiteral("Benutzername:"), m_user, dialGroup), 1, 0);
    dialLayout->addWidget(m_user, 1, 1);
    dialLayout->addWidget(FieldLabel(QStringLiteral("Passwort:"), m_password, dialGroup), 2, 0);
    dialLayout->addWidget(m_password, 2, 1);
    dialLayout->addWidget(m_hangUp, 3, 0, 1, 2);
    dialLayout->addLayout(
        Row({m_autoPoll, m_minutes, new QLabel(QStringLiteral("Minuten starten wenn bereits verbunden."), dialGroup),
             nullptr}),
        4, 0, 1, 2);
    dialLayout->addWidget(m_anyConnection, 5, 0, 1, 2);
    m_missing = new QLabel(dialGroup);
    m_missing->setObjectName(QStringLiteral("dialupMissing"));
    m_missing->setWordWrap(true);
    // Stays hidden until UpdateControls finds a reason in m_dialupMissing.
    m_missing->setVisible(false);
    dialLayout->addWidget(m_missing, 6, 0, 1, 2);
    dialLayout->setColumnStretch(1, 1);

    auto* proxyGroup = new QGroupBox(QStringLiteral("Proxy"), this);
    m_useHttp = Id(new QCheckBox(QStringLiteral("HTTP-Proxy nutzen:"), proxyGroup), ConnectionId::UseHttpProxy);
    m_httpHost = Id(Edit(proxyGroup), ConnectionId::HttpHost);
    m_httpPort = Id(Edit(proxyGroup, 6), ConnectionId::HttpPort);
    m_useFtp = Id(new QCheckBox(QStringLiteral("FTP-Proxy nutzen:"), proxyGroup), ConnectionId::UseFtpProxy);
    m_ftpHost = Id(Edit(proxyGroup), ConnectionId::FtpHost);
    m_ftpPort = Id(Edit(proxyGroup, 6), ConnectionId::FtpPort);
    auto* ftpPortLabel = new QLabel(QStringLiteral("port"), proxyGroup);
    auto* proxyLayout = new QGridLayout(proxyGroup);
    proxyLayout->addWidget(m_useHttp, 0, 0);
    proxyLayout->addWidget(m_httpHost, 0, 1);
    proxyLayout->addWidget(FieldLabel(QStringLiteral("Port:"), m_httpPort, proxyGroup), 0, 2);
    proxyLayout->addWidget(m_httpPort, 0, 3);
    proxyLayout->addWidget(m_useFtp, 1, 0);
    proxyLayout->addWidget(m_ftpHost, 1, 1);
    proxyLayout->addWidget(ftpPortLabel, 1, 2);
    proxyLayout->addWidget(m_ftpPort, 1, 3);
    proxyLayout->setColumnStretch(1, 1);
    // The FTP proxy is not offered; its stored values pass through.
    for (QWidget* w : std::initializer_list<QWidget*>{m_useFtp, m_ftpHost, m_ftpPort, ftpPortLabel})
        w->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(direct);
    layout->addWidget(dialup);
    layout->addWidget(dialGroup);
    layout->addWidget(proxyGroup);
    layout->addStretch(1);

    m_kind.OnClicked([this] { OnConnectionChoice(); });
    // QCheckBox::clicked is sent for user clicks but not for setChecked, so the write-back at the
    // end of UpdateControls does not call these handlers again. With toggled it could re-enter
    // them.
    connect(m_autoPoll, &QCheckBox::clicked, this, [this] { OnAutoPoll(); });
    connect(m_useFtp, &QCheckBox::clicked, this, [this] { OnFtpProxy(); });
    connect(m_useHttp, &QCheckBox::clicked, this, [this] { OnHttpProxy(); });
}

void Prop_Connection::DoDataExchange(DataExchange& dx)
{
    // The connection is stored by its name, not by its place in the list, so it survives a list
    // that is rebuilt in another order. No selection is saved as an empty name. When loading, the
    // list must already be filled, or there is no line for SelectExact to find.
    if (dx.saving())
        m_values.DU_Connection = m_connection->currentIndex() < 0 ? std::string() : Utf8(m_connection->currentText());
    else
        m_connection->SelectExact(Qs(m_values.DU_Connection));
    dx.Check(m_hangUp, m_values.hangUpAfterDownload);
    dx.Text(m_password, m_values.DU_Password);
    dx.Radio(m_kind, m_values.connectionKind);
    dx.Text(m_user, m_values.DU_Username);
    dx.Number(m_minutes, m_values.DU_min_triger_when_active);
    dx.Check(m_autoPoll, m_values.DU_triger_when_active);
    dx.Check(m_anyConnection, m_values.DU_triger_when_any_active);
    dx.Port(m_ftpPort, m_values.FTPProxyPort);
    dx.Text(m_ftpHost, m_values.FTPProxy);
    dx.Text(m_httpHost, m_values.HTTPProxy);
    dx.Port(m_httpPort, m_values.HTTPProxyPort);
    dx.Check(m_useFtp, m_values.UseFTPProxy);
    dx.Check(m_useHttp, m_values.UseHTTPProxy);
}

void Prop_Connection::OnInitDialog()
{
    // Both values are taken before the user can change anything and are set nowhere else, so they
    // keep describing the state at opening. If the page opens with dial-up stored and the user
    // clicks direct, connectionKind becomes 0 but m_dialupStored stays true. There is no
    // UpdateData(false) here because UpdateControls ends with it.
    m_storedConnection = m_values.DU_Connection;
    m_dialupStored = m_values.connectionKind == 1;
    UpdateControls();
}

void Prop_Connection::UpdateControls()
{
    // The list is built with the name found at opening, not with the current DU_Connection, so
    // picking another connection does not change which stored name goes into it.
    const std::vector<std::string> entries = DialupListEntries(m_values.rasEntries, m_storedConnection);
    // Clearing also loses the selection; the UpdateData(false) at the end restores it from
    // DU_Connection.
    m_connection->clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_connection->AddLine(Qs(entries[i]), static_cast<int>(i));

    const ConnectionEnabling e = EnablingFor(m_values, entries, m_dialupStored);
    // Any reason in m_dialupMissing blocks the choice, whatever the rules allow. SetDialupMissing
    // only stores the text, so it takes effect at the next run of this method and is best set
    // before the page opens.
    m_kind.Button(1)->setEnabled(e.dialupChoice && m_dialupMissing.empty());
    m_missing->setText(Qs(m_dialupMissing));
    m_missing->setVisible(!m_dialupMissing.empty());
    m_connection->setEnabled(e.connectionList);
    m_user->setEnabled(e.userName);
    m_password->setEnabled(e.password);
    m_minutes->setEnabled(e.minutes);
    m_hangUp->setEnabled(e.hangUp);
    m_autoPoll->setEnabled(e.autoPoll);
    m_anyConnection->setEnabled(e.anyConnection);
    m_httpHost->setEnabled(e.httpProxy);
    m_httpPort->setEnabled(e.httpProxy);
    m_ftpHost->setEnabled(e.ftpProxy);
    m_ftpPort->setEnabled(e.ftpProxy);
    // Has to be last: the connection can be selected only after the list has its lines again.
    UpdateData(false);
}

void Prop_Connection::TakeAndUpdate()
{
    // Saving first keeps the click that led here. In the other order, ticking the HTTP proxy box
    // would be undone, because UseHTTPProxy would still be false when it is written back.
    UpdateData(true);
    UpdateControls();
}

bool Prop_Connection::OnApply()
{
    // On failure the controls are not refreshed, so this method does not overwrite what the user
    // typed.
    if (!UpdateData(true))
        return false;
    UpdateControls();
    return true;
}

} // namespace kavrin::configui
