// Dia_Communication_Progress: the modeless window that shows what a
// configuration transfer is doing. Each status sets the text and the bar
// and lets Qt's waiting events run (painting, the Cancel button). Cancel
// hides the window, is remembered for the rest of its life and runs the
// owner's abort action, so a transfer waiting for a reply gives up at once.
#pragma once

#include "core/ccException.h"
#include "core/FormatResourceMessage.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kavrin::adminui {

// Thrown by a status shown after Cancel: the transfer sends nothing more.
class TransferCancelled : public ccException {
public:
    TransferCancelled() : ccException(FormatResourceMessage(TextId::AdminTransferCancelled)) {}
};

class Dia_Communication_Progress : public QDialog {
public:
    explicit Dia_Communication_Progress(QWidget* owner, std::function<void()> onCancel = {});

    // Shows the text and the bar (clamped to 0..100); false once cancelled.
    bool Show(const std::string& text, int percent);
    // A transfer's progress: Show, throwing TransferCancelled after Cancel.
    void Status(const std::string& text, int percent);
    // Runs the waiting events; false once Cancel was pressed.
    bool PumpMessages();
    [[nodiscard]] bool Cancelled() const { return m_bCancelled; }
    [[nodiscard]] QString Text() const;
    [[nodiscard]] int Percent() const;
    [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }

    void reject() override;

private:
    bool m_bCancelled = false;
    QPushButton* m_cancel;
    QProgressBar* m_bar;
    QLabel* m_text;
    std::function<void()> m_onCancel;
};

} // namespace kavrin::adminui
