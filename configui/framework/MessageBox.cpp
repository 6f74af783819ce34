// MessageBox: the message box with its text.
#include "configui/framework/MessageBox.h"

#include "configui/framework/QtText.h"

#include <QMessageBox>

namespace kavrin::configui {

namespace {

// What a box shows of a text before the rest goes to its details: a text
// that passes on a program's output (systemctl's, up to 64 KiB) made the box
// taller than the screen, its OK button out of sight.
constexpr int kShownLines = 15;
constexpr qsizetype kShownCharacters = 1200;

// The text's start that the box shows; the whole text when it is short.
QString ShownPart(const QString& text)
{
    qsizetype end = 0;
    for (int line = 0; line < kShownLines && end < text.size(); ++line) {
        const qsizetype next = text.indexOf(QLatin1Char('\n'), end);
        end = next < 0 ? text.size() : next + 1;
    }
    if (end > kShownCharacters) {
        // Cut between words where there is a space in the last tenth.
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '), kShownCharacters);
        end = space > kShownCharacters - kShownCharacters / 10 ? space : kShownCharacters;
    }
    return text.left(end);
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                            MessageIcon icon)
{
    const QMessageBox::Icon shown = icon == MessageIcon::Error     ? QMessageBox::Critical
                                    : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                   : QMessageBox::Information;
    const QString whole = Qs(text);
    const QString start = ShownPart(whole);
    if (start.size() == whole.size())
        return std::make_unique<QMessageBox>(shown, Qs(caption), whole, QMessageBox::Ok, parent);
    auto box = std::make_unique<QMessageBox>(shown, Qs(caption), start.trimmed() + QStringLiteral(" …"),
                                             QMessageBox::Ok, parent);
    box->setDetailedText(whole);
    return box;
}

} // namespace kavrin::configui
