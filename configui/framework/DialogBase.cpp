// OK and Cancel with the values' data exchange.
#include "configui/framework/DialogBase.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QPushButton>

namespace kavrin::configui {

DialogBase::DialogBase(const QString& caption, UiSeams& seams, QWidget* parent) : QDialog(parent), seams_(seams)
{
    setWindowTitle(caption);
}

bool DialogBase::UpdateData(bool save)
{
    return RunDataExchange(save, seams_, this, [this](DataExchange& dx) { DoDataExchange(dx); });
}

void DialogBase::OnOK()
{
    if (UpdateData(true))
        accept();
}

void DialogBase::FinishLayout(QBoxLayout* layout)
{
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addSpacing(6);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateData(false);
}

} // namespace kavrin::configui
