// Small helpers that build the pages' and dialogs' controls in code: a
// label for a field (its "&" letter moves the focus to the field), a row
// of widgets, an edit of a given width in characters.
#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <initializer_list>
#include <vector>

class QPushButton;

namespace kavrin::configui {

// Names a control after its control id, by which tests and the pages'
// own code find it.
template <class Widget>
Widget* Id(Widget* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

// A label whose mnemonic focuses buddy (may be null).
QLabel* FieldLabel(const QString& text, QWidget* buddy, QWidget* parent);

// A horizontal row of widgets (null: a stretch), without margins.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets);

// A line edit about `characters` wide; hidden input for passwords.
QLineEdit* Edit(QWidget* parent, int characters = 0, bool password = false);

// A push button of a page or dialog: its control id, text and what a click does.
struct ActionButton {
    int id;
    const char* text; // UTF-8
    std::function<void()> onClick;
};

// The buttons stacked in a column with a stretch below, none of them a
// default button (Enter belongs to the dialog's OK); made: the buttons, in order.
QVBoxLayout* ButtonColumn(QWidget* parent, std::initializer_list<ActionButton> buttons,
                          std::vector<QPushButton*>* made = nullptr);

// Text laid out over several lines within the page's width.
QLabel* WrappedText(const QString& text, QWidget* parent);

} // namespace kavrin::configui
