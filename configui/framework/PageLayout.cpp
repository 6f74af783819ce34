// Builders for labels, rows and edits of the pages.
#include "configui/framework/PageLayout.h"

#include <QPushButton>

namespace kavrin::configui {

// Builds controls and layouts for pages and dialogs. Widgets created here belong to the parent
// passed in, while the layouts come back without a parent and the caller has to place them in a
// widget or another layout.
QLabel* FieldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) {
        if (w)
            row->addWidget(w);
        else
            row->addStretch(1);
    }
    return row;
}

QLineEdit* Edit(QWidget* parent, int characters, bool password)
{
    auto* edit = new QLineEdit(parent);
    if (characters > 0) {
        // The digit 0 stands for an average character: at 8 pixels a digit, 10 characters give 80
        // + 16 = 96 pixels. With 0 characters the width is left to the layout.
        const int width = edit->fontMetrics().horizontalAdvance(QString(characters, QLatin1Char('0')));
        edit->setFixedWidth(width + 16);
    }
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QVBoxLayout* ButtonColumn(QWidget* parent, std::initializer_list<ActionButton> buttons, std::vector<QPushButton*>* made)
{
    auto* column = new QVBoxLayout;
    for (const ActionButton& b : buttons) {
        auto* button = Id(new QPushButton(QString::fromUtf8(b.text), parent), b.id);
        // Push buttons inside a QDialog are auto-default unless this is switched off.
        button->setAutoDefault(false);
        // With parent as the context object, the connection ends when parent is destroyed.
        QObject::connect(button, &QPushButton::clicked, parent, b.onClick);
        column->addWidget(button);
        // The buttons are appended; entries already in the vector stay.
        if (made)
            made->push_back(button);
    }
    column->addStretch(1);
    return column;
}

QLabel* WrappedText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace kavrin::configui
