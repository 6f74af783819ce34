// The General page's controls.
#include "configui/pages/Prop_General.h"
#include "configui/pages/Prop_GeneralIds.h"

#include "configui/framework/PageLayout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>

namespace kavrin::configui {

// Edits the log file mode and size and the postmaster address in a GeneralValues held by
// reference. BuildControls creates the widgets, and DoDataExchange ties each to its stored value
// in both directions. No control depends on another, so there are no click handlers and no
// enabling to keep up to date.
Prop_General::Prop_General(GeneralValues& values, UiSeams& seams) : PropertyPage("General", seams), m_values(values) {}

void Prop_General::BuildControls()
{
    auto* logGroup = new QGroupBox(QStringLiteral("Logfile"), this);
    auto* single = Id(new QRadioButton(QStringLiteral("Ein einziges Logfile mit begrenzter Länge:"), logGroup),
                      GeneralId::OneLogFile);
    auto* daily =
        Id(new QRadioButton(QStringLiteral("Tägliche Logfiles (KavrinSrv-DATUM.log) ohne Längenbegrenzung"), logGroup),
           GeneralId::DailyLogFiles);
    // The position in the group is the value of Logfileoption: the single file is 0, daily files
    // are 1. Swapping the calls would swap the meaning of stored settings.
    m_logMode.Add(single);
    m_logMode.Add(daily);
    m_logSize = Id(Edit(logGroup, 6), GeneralId::LogSize);
    auto* logLayout = new QGridLayout(logGroup);
    logLayout->addWidget(single, 0, 0);
    logLayout->addLayout(Row({m_logSize, new QLabel(QStringLiteral("kbytes"), logGroup), nullptr}), 0, 1);
    logLayout->addWidget(daily, 1, 0, 1, 2);
    logLayout->setColumnStretch(1, 1);

    auto* postmasterGroup = new QGroupBox(QStringLiteral("Postmaster"), this);
    m_postmaster = Id(Edit(postmasterGroup), GeneralId::Postmaster);
    auto* postmasterLayout = new QVBoxLayout(postmasterGroup);
    postmasterLayout->addWidget(FieldLabel(QStringLiteral("Email-Adresse des &Postmasters:"), m_postmaster,
                                           postmasterGroup));
    postmasterLayout->addWidget(m_postmaster);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logGroup);
    layout->addWidget(postmasterGroup);
    layout->addStretch(1);
}

void Prop_General::DoDataExchange(DataExchange& dx)
{
    // The limits of 0 and 10000 kilobytes are passed in both modes, so the size is exchanged even
    // when daily files are chosen and the value has no effect on them.
    dx.Number(m_logSize, m_values.Max_Logfile_Length, kMinLogSize, kMaxLogSize);
    dx.Text(m_postmaster, m_values.Postmaster);
    dx.Radio(m_logMode, m_values.Logfileoption);
}

} // namespace kavrin::configui
