// OK and Cancel with the values' data exchange.
#include "configui/framework/DialogBase.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPushButton>

namespace kavrin::configui {

namespace {

// Gives dialogs their OK and Cancel handling. FinishLayout wires the buttons and loads the
// controls with UpdateData(false); OK runs UpdateData(true) and accepts only when that succeeds.
// Both directions go through the subclass's DoDataExchange.
QFontMetrics TitleMetrics(const QWidget& window)
{
    QFont bold = window.font();
    bold.setBold(true);
    return QFontMetrics(bold);
}

} // namespace

int TitleBarWidth(const QWidget& window)
{
    // An icon and up to three buttons, each about as wide as the bar is high.
    constexpr int kDecorations = 4;
    // With a bold font 20 pixels high the bar counts as 30, so the decorations add 4 * 30 = 120
    // pixels to the title's width.
    return TitleMetrics(window).horizontalAdvance(window.windowTitle()) + kDecorations * TitleBarHeight(window);
}

int TitleBarHeight(const QWidget& window) { return TitleMetrics(window).height() + 10; }

DialogBase::DialogBase(const QString& caption, UiSeams& seams, QWidget* parent) : QDialog(parent), m_seams(seams)
{
    setWindowTitle(caption);
}

bool DialogBase::UpdateData(bool save)
{
    return RunDataExchange(save, m_seams, this, [this](DataExchange& dx) { DoDataExchange(dx); });
}

void DialogBase::OnOK()
{
    if (UpdateData(true))
        accept();
}

void DialogBase::FinishLayout(QVBoxLayout* layout)
{
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addSpacing(6);
    layout->addWidget(m_buttons);
    // In a vertical box a strut sets a minimum width and takes no height.
    layout->addStrut(TitleBarWidth(*this));
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Reaches the subclass's DoDataExchange, so the controls and values it uses must exist before
    // FinishLayout is called.
    UpdateData(false);
}

} // namespace kavrin::configui
