// CHistoryEdit: an append-only, focus-less plain text view.
#include "admin/dialog/CHistoryEdit.h"

#include <QScrollBar>

namespace kavrin::adminui {

CHistoryEdit::CHistoryEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
}

void CHistoryEdit::AppendLine(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace kavrin::adminui
