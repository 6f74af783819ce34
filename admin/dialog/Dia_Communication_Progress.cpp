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

// Builds the window and ties its cancel state to the event loop. Show writes the label and the
// bar, then hands over to PumpMessages, so a click on Cancel is handled inside that call and its
// result already reflects it. Status turns that false into an exception. The shared flag
// m_bCancelled is set in reject() and is not cleared afterwards.
Dia_Communication_Progress::Dia_Communication_Progress(QWidget* owner, std::function<void()> onCancel)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_cancel(new QPushButton(QString::fromUtf8(texts::kCancelButton), this)),
      m_bar(new QProgressBar(this)),
      m_text(new QLabel(QString::fromUtf8(texts::kProgressInitial), this)),
      m_onCancel(std::move(onCancel))
{
    setWindowTitle(QString::fromUtf8(texts::kProgressCaption));
    setModal(false);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(300);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    // QDialog::reject is virtual, so a click lands in the override below, as Esc does.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    show();
}

void Dia_Communication_Progress::reject()
{
    // Set before anything else, so the abort action already finds Cancelled() true.
    m_bCancelled = true;
    QDialog::reject();
    if (m_onCancel)
        m_onCancel();
}

bool Dia_Communication_Progress::Show(const std::string& text, int percent)
{
    m_text->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // QProgressBar ignores a value outside its range: 120 would leave the old position, clamped it
    // shows 100.
    m_bar->setValue(std::clamp(percent, 0, 100));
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

QString Dia_Communication_Progress::Text() const { return m_text->text(); }
int Dia_Communication_Progress::Percent() const { return m_bar->value(); }

} // namespace kavrin::adminui
