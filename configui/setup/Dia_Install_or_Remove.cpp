// The setup dialog's controls and its three actions.
#include "configui/setup/Dia_Install_or_Remove.h"
#include "configui/setup/Dia_Install_or_RemoveIds.h"

#include "configui/framework/PageLayout.h"
#include "configui/logic/ServiceSetup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QPushButton>
#include <QThread>

namespace kavrin::configui {

namespace {

// Waits while keeping the window painted (it takes no input meanwhile).
void PumpFor(int milliseconds)
{
    // The deadline is fixed on entry, so time spent handling events counts towards the wait
    // instead of being added to it.
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        // The sleep keeps the loop from spinning when no events are pending. It lasts at most 20
        // ms, or less near the end: with 7 ms left it sleeps 7. The lower bound of 0 matters
        // because a negative value would become a huge one in the unsigned cast.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(20, std::max<qint64>(0, deadline.remainingTime()))));
    }
}

} // namespace

// The manager and the seams are kept as references, so both must outlive the dialog; the strings
// and the configure function are moved in and belong to it.
Dia_Install_or_Remove::Dia_Install_or_Remove(ServiceManager& manager, std::string programPath,
                                             std::string unitTemplate, std::function<void()> configure,
                                             UiSeams& seams, QWidget* parent)
    : QDialog(parent), m_manager(manager), m_programPath(std::move(programPath)),
      m_unitTemplate(std::move(unitTemplate)), m_configure(std::move(configure)), m_seams(seams)
{
    setWindowTitle(QStringLiteral("Kavrin Server Dienst Installation"));
    auto* intro = WrappedText(
        QStringLiteral("Kavrin Dienst Wartung\n\nSie haben das Kavrin Server programm interaktiv und nicht als Dienst "
                       "gestartet. \nSie können mit diesem Dialog den eigentliche Kavrin Server Dienst installieren "
                       "oder von Ihrem Rechner entfernen."),
        this);
    // In a button text "&&" shows one ampersand, while a single "&" marks the letter of the
    // keyboard shortcut.
    auto* install = Id(new QPushButton(QStringLiteral("&Installieren && Start des Dienstes"), this), SetupId::Install);
    auto* remove = Id(new QPushButton(QStringLiteral("Stoppen && &Entfernen des Dienstes"), this), SetupId::Remove);
    auto* configureButton =
        Id(new QPushButton(QStringLiteral("Kavrin Dienst &konfigurieren"), this), SetupId::Configure);
    auto* close = Id(new QPushButton(QStringLiteral("&Beenden"), this), 2);
    m_buttons = {install, remove, configureButton, close};
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one. Switched off, a stray Enter starts neither an installation nor a removal.
    for (QPushButton* b : m_buttons)
        b->setAutoDefault(false);

    auto* actions = new QGridLayout;
    actions->setHorizontalSpacing(16);
    const std::pair<QPushButton*, const char*> rows[] = {
        {install, "Installiert Kavrin als ein NT/9x Dienst, daß automatisch bei jedem Systemstart mit gestartet wird."},
        {remove, "Kavrin Dienst stoppen und von diesem Computer entferenen."},
        {configureButton, "Hostnamen, Ports, Zeiten konfgurieren"},
    };
    int row = 0;
    for (const auto& [button, text] : rows) {
        actions->addWidget(button, row, 0);
        // The row number goes up only with this second cell, so a button and its explanation share
        // a row.
        actions->addWidget(WrappedText(QString::fromUtf8(text), this), row++, 1);
    }
    actions->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addSpacing(8);
    layout->addLayout(actions);
    layout->addSpacing(8);
    layout->addWidget(WrappedText(QStringLiteral("Nachdem Kavrin installiert ist können sie das Programm mittels der "
                                                 "KavrinAdmin Utility administrieren.."),
                                  this));
    layout->addLayout(Row({nullptr, close}));
    setMinimumWidth(560);

    connect(install, &QPushButton::clicked, this, [this] { OnInstall(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(configureButton, &QPushButton::clicked, this, [this] { OnConfigure(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs one step from start to end on the GUI thread and returns when it is done. The definition
// can stay in this source file because only OnInstall and OnRemove instantiate it.
template <class Step>
void Dia_Install_or_Remove::RunSetup(Step step)
{
    // Events are still dispatched from inside the step, so the buttons go off first: no second
    // step can start within a running one.
    for (QPushButton* b : m_buttons)
        b->setEnabled(false);
    m_manager.SetWhileWaiting([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    ServiceSetup setup(
        m_manager, m_programPath, m_unitTemplate,
        [this](const SetupNotice& notice) { m_seams.ShowMessage(this, notice.text, notice.caption, notice.icon); },
        PumpFor);
    step(setup);
    // The manager is borrowed and may live longer than the dialog, so the handler is taken out
    // again once the step is over.
    m_manager.SetWhileWaiting({});
    for (QPushButton* b : m_buttons)
        b->setEnabled(true);
}

void Dia_Install_or_Remove::OnInstall()
{
    RunSetup([](ServiceSetup& setup) { setup.Install(); });
}

void Dia_Install_or_Remove::OnRemove()
{
    RunSetup([](ServiceSetup& setup) { setup.Remove(); });
}

void Dia_Install_or_Remove::OnConfigure()
{
    // An empty function is allowed and makes the button do nothing; calling it unchecked would
    // throw std::bad_function_call.
    if (m_configure)
        m_configure();
}

} // namespace kavrin::configui
