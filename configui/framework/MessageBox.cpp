// MessageBox: the message box with its text.
#include "configui/framework/MessageBox.h"

#include "configui/framework/QtText.h"

#include <QMessageBox>

namespace kavrin::configui {

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                            MessageIcon icon)
{
    const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    return std::make_unique<QMessageBox>(shown, Qs(caption), Qs(text), QMessageBox::Ok, parent);
}

} // namespace kavrin::configui
