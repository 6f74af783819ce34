// CHistoryEdit: the main dialog's log view. Each line is appended at the
// end in time independent of what the view already holds (no rewrite of
// the whole text), without the CR or CR LF that ended it on the wire, and
// the view scrolls to it, unless the user scrolled back to read. A line
// wider than the view wraps at the view's edge, so no line is ever cut. The
// view never takes the focus, so the user can neither type into it nor
// select in it with the keyboard.
#pragma once

#include <QPlainTextEdit>

#include <string>

namespace kavrin::adminui {

class CHistoryEdit : public QPlainTextEdit {
public:
    explicit CHistoryEdit(QWidget* parent = nullptr);
    void AppendLine(const std::string& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_atNewest = true;
};

} // namespace kavrin::adminui
