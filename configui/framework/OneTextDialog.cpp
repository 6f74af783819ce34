// The one-text dialog's controls.
#include "configui/framework/OneTextDialog.h"

#include "configui/framework/PageLayout.h"

namespace kavrin::configui {

// Asks for a single text. The constructor stacks label, edit and notes, then lets FinishLayout add
// the buttons and fill the edit from m_text; the exchange writes the edit back on OK.
OneTextDialog::OneTextDialog(const OneTextLayout& layout, std::string text, UiSeams& seams, QWidget* parent)
    : DialogBase(layout.caption, seams, parent), m_text(std::move(text)),
      m_edit(Id(Edit(this, layout.characters), layout.editId)), m_missingWarning(layout.missingWarning)
{
    auto* box = new QVBoxLayout(this);
    if (!layout.label.isEmpty())
        box->addWidget(FieldLabel(layout.label, m_edit, this));
    box->addWidget(m_edit);
    for (const QString& note : layout.notes)
        box->addWidget(new QLabel(note, this));
    setMinimumWidth(320);
    FinishLayout(box);
    m_edit->setFocus();
}

void OneTextDialog::DoDataExchange(DataExchange& dx)
{
    // Only the pointer to the warning was kept, so its characters must live as long as the dialog.
    if (m_missingWarning)
        dx.RequiredText(m_edit, m_text, m_missingWarning);
    else
        dx.Text(m_edit, m_text);
}

} // namespace kavrin::configui
