// The outgoing relay page's controls and their enabling.
#include "configui/pages/Prop_Send.h"
#include "configui/pages/Prop_SendIds.h"

#include "configui/framework/PageLayout.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>

namespace kavrin::configui {

// Edits the relay settings in SendValues and greys out what the current switches make irrelevant.
// A click on the routing or authentication box first stores the controls through DoDataExchange,
// then UpdateControls derives the enabled states from m_values. OnInitDialog goes the other way,
// filling the controls from m_values before setting the same states. Disabling a field doesn't
// clear it, so its text is still there when the switch is turned on again.
Prop_Send::Prop_Send(SendValues& values, UiSeams& seams) : PropertyPage("Ausgehend", seams), m_values(values) {}

void Prop_Send::BuildControls()
{
    m_routing =
        Id(new QCheckBox(QStringLiteral("Ausgehende Emails über den SMTP Server des Providers &weiterleiten"), this),
           SendId::Routing);
    auto* serverGroup = new QGroupBox(QStringLiteral("SMTP Server"), this);
    m_server = Id(Edit(serverGroup), SendId::Server);
    m_port = Id(Edit(serverGroup, 6), SendId::Port);
    m_ownPort = Id(Edit(serverGroup, 6), SendId::OwnPort);
    auto* serverLayout = new QGridLayout(serverGroup);
    serverLayout->addWidget(FieldLabel(QStringLiteral("ISP SMTP Server:"), m_server, serverGroup), 0, 0);
    serverLayout->addWidget(m_server, 0, 1);
    serverLayout->addWidget(FieldLabel(QStringLiteral("Port:"), m_port, serverGroup), 0, 2);
    serverLayout->addWidget(m_port, 0, 3);
    serverLayout->addWidget(FieldLabel(QStringLiteral("Kavrin SMTP Port:"), m_ownPort, serverGroup), 1, 0);
    serverLayout->addLayout(Row({m_ownPort, nullptr}), 1, 1);
    // Only the server column stretches, so extra width goes to the server name and not to the
    // ports.
    serverLayout->setColumnStretch(1, 1);

    auto* loginGroup = new QGroupBox(QStringLiteral("Anmeldung"), this);
    m_auth = Id(new QCheckBox(QStringLiteral("SMTP Server erfordert Authentifizierung"), loginGroup), SendId::Auth);
    m_user = Id(Edit(loginGroup), SendId::User);
    m_password = Id(Edit(loginGroup, 0, true), SendId::Password);
    m_popFirst = Id(new QCheckBox(QStringLiteral("SMTP Server erfordert \"POP-before-SMTP\" Login"), loginGroup),
                    SendId::PopFirst);
    auto* loginLayout = new QGridLayout(loginGroup);
    loginLayout->addWidget(m_auth, 0, 0, 1, 2);
    loginLayout->addWidget(FieldLabel(QStringLiteral("Benutzername:"), m_user, loginGroup), 1, 0);
    loginLayout->addWidget(m_user, 1, 1);
    loginLayout->addWidget(FieldLabel(QStringLiteral("Passwort:"), m_password, loginGroup), 2, 0);
    loginLayout->addWidget(m_password, 2, 1);
    loginLayout->addWidget(m_popFirst, 3, 0, 1, 2);
    loginLayout->setColumnStretch(1, 1);

    auto* timeGroup = new QGroupBox(QStringLiteral("Weiterleitung"), this);
    auto* now = Id(new QRadioButton(QStringLiteral("Emails immer sofort weiterleiten"), timeGroup), SendId::SendNow);
    auto* later = Id(new QRadioButton(QStringLiteral("Emails erst bei nächster Abholung weiterleiten"), timeGroup),
                     SendId::SendLater);
    // Adding order gives the positions: Button(0) is sending at once, Button(1) sending at the
    // next collection. The number exchanged with forwardingTime depends on it.
    m_forwarding.Add(now);
    m_forwarding.Add(later);
    auto* timeLayout = new QVBoxLayout(timeGroup);
    timeLayout->addWidget(now);
    timeLayout->addWidget(later);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_routing);
    layout->addWidget(serverGroup);
    layout->addWidget(loginGroup);
    layout->addWidget(timeGroup);
    layout->addStretch(1);

    // The clicked signal comes from user action and not from setChecked, so filling the boxes from
    // the stored values doesn't start these handlers.
    connect(m_auth, &QCheckBox::clicked, this, [this] { OnAuthentication(); });
    connect(m_routing, &QCheckBox::clicked, this, [this] { OnRouting(); });
}

void Prop_Send::DoDataExchange(DataExchange& dx)
{
    dx.Radio(m_forwarding, m_values.forwardingTime);
    dx.Check(m_auth, m_values.Out_SMTP_needs_Auth);
    dx.Check(m_popFirst, m_values.Out_SMTP_POP_first);
    dx.Text(m_password, m_values.Out_SMTP_Password);
    dx.Port(m_port, m_values.Out_SMTP_Port);
    // Kavrin's own port is stored with the incoming settings, as In_SMTP_Port, although it is
    // edited here beside the provider's port.
    dx.Port(m_ownPort, m_values.In_SMTP_Port);
    dx.Text(m_server, m_values.Out_SMTP_Server);
    dx.Text(m_user, m_values.Out_SMTP_Username);
    dx.Check(m_routing, m_values.Out_SMTP_enable);
}

void Prop_Send::OnInitDialog()
{
    UpdateData(false);
    UpdateControls();
}

void Prop_Send::OnAuthentication()
{
    // Storing comes first because UpdateControls looks at Out_SMTP_needs_Auth in m_values, not at
    // the box just clicked.
    UpdateData(true);
    UpdateControls();
}

void Prop_Send::OnRouting()
{
    UpdateData(true);
    UpdateControls();
}

void Prop_Send::UpdateControls()
{
    const bool routing = m_values.Out_SMTP_enable != 0;
    // The routing box is left out on purpose: if it were disabled along with the rest, routing
    // could not be switched on again. The list type is spelled out because the elements are
    // pointers to different widget classes.
    for (QWidget* w : std::initializer_list<QWidget*>{m_server, m_ownPort, m_port, m_auth, m_popFirst,
                                                      m_forwarding.Button(0), m_forwarding.Button(1)})
        w->setEnabled(routing);
    // The login fields need both switches. With routing on and authentication off they are
    // disabled while the server fields stay usable; with routing off they are disabled even if
    // authentication is ticked.
    const bool login = routing && m_values.Out_SMTP_needs_Auth != 0;
    m_user->setEnabled(login);
    m_password->setEnabled(login);
}

} // namespace kavrin::configui
