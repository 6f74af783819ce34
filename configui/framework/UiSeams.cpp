// The desktop's message box, file dialog and modal run.
#include "configui/framework/UiSeams.h"

#include "configui/framework/MessageBox.h"
#include "configui/framework/QtText.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace kavrin::configui {

void DesktopSeams::ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                               MessageIcon icon)
{
    MakeMessageBox(parent, text, caption, icon)->exec();
}

std::optional<std::string> DesktopSeams::ChooseFile(QWidget* parent, const std::string& caption,
                                                    const std::string& filter, bool save)
{
    // A file chosen for saving is replaced without a question: the user
    // picked it to be written, and the caller may still add an extension.
    const QString chosen = save ? QFileDialog::getSaveFileName(parent, Qs(caption), QString(), Qs(filter), nullptr,
                                                               QFileDialog::DontConfirmOverwrite)
                                : QFileDialog::getOpenFileName(parent, Qs(caption), QString(), Qs(filter));
    if (chosen.isEmpty())
        return std::nullopt;
    return Utf8(chosen);
}

bool DesktopSeams::RunDialog(QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

} // namespace kavrin::configui
