// Dia_Communication_Progress: text, bar and Cancel of a transfer.
#include "admin/dialog/Dia_Communication_Progress.h"

#include "admin/dialog/AdminTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrin::adminui {

Dia_Communication_Progress::Dia_Communication_Progress(QWidget* owner, std::function<void()> onCancel)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      cancel_(new QPushButton(QString::fromUtf8(texts::kCancelButton), this)),
      bar_(new QProgressBar(this)),
      text_(new QLabel(QString::fromUtf8(texts::kProgressInitial), this)),
      onCancel_(std::move(onCancel))
{
    setWindowTitle(QString::fromUtf8(texts::kProgressCaption));
    setModal(false);
    text_->setAlignment(Qt::AlignCenter);
    text_->setMinimumWidth(300);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    show();
}

void Dia_Communication_Progress::reject()
{
    m_bCancelled = true;
    QDialog::reject();
    if (onCancel_)
        onCancel_();
}

bool Dia_Communication_Progress::Show(const std::string& text, int percent)
{
    text_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    bar_->setValue(std::clamp(percent, 0, 100));
    return PumpMessages();
}

void Dia_Communication_Progress::Status(const std::string& text, int percent)
{
    if (!Show(text, percent))
        throw TransferCancelled();
}

bool Dia_Communication_Progress::PumpMessages()
{
    QApplication::processEvents();
    return !m_bCancelled;
}

QString Dia_Communication_Progress::Text() const { return text_->text(); }
int Dia_Communication_Progress::Percent() const { return bar_->value(); }

} // namespace kavrin::adminui
