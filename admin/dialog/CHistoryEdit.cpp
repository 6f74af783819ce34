// CHistoryEdit: an append-only, focus-less plain text view.
#include "admin/dialog/CHistoryEdit.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace kavrin::adminui {

CHistoryEdit::CHistoryEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setReadOnly(true);
    // Wrapped at blanks, and anywhere in a word longer than the view (a
    // path, an address).
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    // The room for the lines changes after a line came too (a window made
    // narrower wraps more lines). A view at its newest line stays there.
    QScrollBar* down = verticalScrollBar();
    connect(down, &QScrollBar::rangeChanged, this, [this, down](int, int maximum) {
        if (m_atNewest)
            down->setValue(maximum);
    });
    connect(down, &QScrollBar::valueChanged, this,
            [this, down](int value) { m_atNewest = value == down->maximum(); });
}

void CHistoryEdit::AppendLine(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const bool atNewest = m_atNewest;
    appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    if (atNewest)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CHistoryEdit::showEvent(QShowEvent* event)
{
    // Qt brings the text cursor into view when the view is shown: there it
    // waits at the newest line, not at the first.
    if (m_atNewest)
        setTextCursor(QTextCursor(document()->lastBlock()));
    QPlainTextEdit::showEvent(event);
}

} // namespace kavrin::adminui
