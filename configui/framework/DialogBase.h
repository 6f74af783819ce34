// DialogBase: a modal dialog with OK and Cancel whose values move through
// DoDataExchange like a page's. A subclass builds its controls in its
// constructor and ends it with FinishLayout, which adds the buttons and
// puts the values into the controls. OK runs OnOK: by default the values
// are taken (a refused check keeps the dialog open) and the dialog closes.
// A dialog is never narrower than its title bar needs to show its title.
#pragma once

#include "configui/framework/DataExchange.h"
#include "configui/framework/UiSeams.h"

#include <QDialog>

class QVBoxLayout;
class QDialogButtonBox;

namespace kavrin::configui {

// The width a window's title bar needs to show its title whole: the title
// in a bold face of the window's font, and room for the window manager's
// icon and buttons beside it.
[[nodiscard]] int TitleBarWidth(const QWidget& window);
// About how high that title bar is.
[[nodiscard]] int TitleBarHeight(const QWidget& window);

class DialogBase : public QDialog {
public:
    DialogBase(const QString& caption, UiSeams& seams, QWidget* parent);

    bool UpdateData(bool save);
    [[nodiscard]] QDialogButtonBox* Buttons() const { return m_buttons; }
    // What the OK button does.
    virtual void OnOK();

protected:
    virtual void DoDataExchange(DataExchange& dx) = 0;
    // Adds the OK and Cancel buttons below layout's content, keeps the
    // dialog as wide as its title needs and loads the values into the
    // controls.
    void FinishLayout(QVBoxLayout* layout);

    [[nodiscard]] UiSeams& Seams() const { return m_seams; }

private:
    UiSeams& m_seams;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace kavrin::configui
