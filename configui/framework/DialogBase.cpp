// OK and Cancel with the values' data exchange.
#include "configui/framework/DialogBase.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QPushButton>

namespace kavrin::configui {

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

void DialogBase::FinishLayout(QBoxLayout* layout)
{
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addSpacing(6);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateData(false);
}

} // namespace kavrin::configui
