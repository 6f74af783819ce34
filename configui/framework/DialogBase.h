// DialogBase: a modal dialog with OK and Cancel whose values move through
// DoDataExchange like a page's. A subclass builds its controls in its
// constructor and ends it with FinishLayout, which adds the buttons and
// puts the values into the controls. OK runs OnOK: by default the values
// are taken (a refused check keeps the dialog open) and the dialog closes.
#pragma once

#include "configui/framework/DataExchange.h"
#include "configui/framework/UiSeams.h"

#include <QDialog>

class QBoxLayout;
class QDialogButtonBox;

namespace kavrin::configui {

class DialogBase : public QDialog {
public:
    DialogBase(const QString& caption, UiSeams& seams, QWidget* parent);

    bool UpdateData(bool save);
    [[nodiscard]] QDialogButtonBox* Buttons() const { return m_buttons; }
    // What the OK button does.
    virtual void OnOK();

protected:
    virtual void DoDataExchange(DataExchange& dx) = 0;
    // Adds the OK and Cancel buttons below layout's content and loads the
    // values into the controls.
    void FinishLayout(QBoxLayout* layout);

    [[nodiscard]] UiSeams& Seams() const { return m_seams; }

private:
    UiSeams& m_seams;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace kavrin::configui
