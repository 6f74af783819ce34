// OneTextDialog: a dialog that asks for one text: an optional label, the
// edit (named by its control id) and optional lines of explanation below
// it, with OK and Cancel. The text is taken as typed (m_text); what it
// means is for the caller to decide.
#pragma once

#include "configui/framework/DialogBase.h"

#include <QStringList>
#include <string>

class QLineEdit;

namespace kavrin::configui {

struct OneTextLayout {
    QString caption;
    int editId = 0;
    QString label;      // empty: the edit stands alone
    QStringList notes;  // lines below the edit
    int characters = 0; // the edit's width; 0: the dialog's
    // When set, an empty text (or blanks alone) is refused with it.
    const char* missingWarning = nullptr;
};

class OneTextDialog : public DialogBase {
public:
    OneTextDialog(const OneTextLayout& layout, std::string text, UiSeams& seams, QWidget* parent);

    std::string m_text;

protected:
    void DoDataExchange(DataExchange& dx) override;
    [[nodiscard]] QLineEdit* TextEdit() const { return m_edit; }

private:
    QLineEdit* m_edit;
    const char* m_missingWarning;
};

} // namespace kavrin::configui
