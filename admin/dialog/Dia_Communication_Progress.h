// Dia_Communication_Progress: the modeless window that shows what a
// configuration transfer is doing. Each status sets the text and the bar
// and lets Qt's waiting events run (painting, the Cancel button). Cancel
// hides the window, is remembered for the rest of its life and runs the
// owner's abort action, so a transfer waiting for a reply gives up at once.
#pragma once

#include "admin/remote/ConfigTransfer.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kavrin::adminui {

class Dia_Communication_Progress : public QDialog, public TransferStatus {
public:
    explicit Dia_Communication_Progress(QWidget* owner, std::function<void()> onCancel = {});

    bool Show(const std::string& text, int percent) override;
    // Runs the waiting events; false once Cancel was pressed.
    bool PumpMessages();
    [[nodiscard]] bool Cancelled() const { return m_bCancelled; }
    [[nodiscard]] QString Text() const;
    [[nodiscard]] int Percent() const;
    [[nodiscard]] QPushButton* CancelButton() const { return cancel_; }

    void reject() override;

private:
    bool m_bCancelled = false;
    QPushButton* cancel_;
    QProgressBar* bar_;
    QLabel* text_;
    std::function<void()> onCancel_;
};

} // namespace kavrin::adminui
