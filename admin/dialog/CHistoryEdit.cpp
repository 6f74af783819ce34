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
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    // The room for the lines changes after a line came too: the first line
    // wider than the view brings the horizontal scroll bar, which takes a
    // line's height. A view at its newest line stays there.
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
    QScrollBar* across = horizontalScrollBar();
    const int shownFrom = across->value();
    appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    // The cursor waits at the start of the newest line: where Qt brings the
    // cursor into view (as it does when the window is first shown), that is
    // the line's start with its time, not the far end of a long line.
    QTextCursor newest(document()->lastBlock());
    setTextCursor(newest);
    across->setValue(shownFrom);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace kavrin::adminui
