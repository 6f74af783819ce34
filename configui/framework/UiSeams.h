// UiSeams: the three places where a page or dialog hands control to the
// user and waits: a message box, a file dialog and a modal sub-dialog.
// Pages and dialogs reach them only through this interface, so a test
// answers them itself (records the message, picks the file, fills in the
// sub-dialog and presses its OK) and every path runs without a person.
// DesktopSeams is what the programs use.
#pragma once

#include "configui/logic/MessageIcon.h"

#include <optional>
#include <string>

class QDialog;
class QWidget;

namespace kavrin::configui {

class UiSeams {
public:
    virtual ~UiSeams() = default;

    // A message box with an OK button; returns when it is closed. parent
    // may be null (a box of its own on the desktop).
    virtual void ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    // A file to open (save: a file to write, replaced without asking);
    // nothing when cancelled.
    // filter: Qt's "Text (*.txt)" form.
    virtual std::optional<std::string> ChooseFile(QWidget* parent, const std::string& caption,
                                                  const std::string& filter, bool save) = 0;
    // Runs a built dialog modally; true when it closed with OK.
    virtual bool RunDialog(QDialog& dialog) = 0;
};

class DesktopSeams : public UiSeams {
public:
    void ShowMessage(QWidget* parent, const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    std::optional<std::string> ChooseFile(QWidget* parent, const std::string& caption, const std::string& filter,
                                          bool save) override;
    bool RunDialog(QDialog& dialog) override;
};

} // namespace kavrin::configui
