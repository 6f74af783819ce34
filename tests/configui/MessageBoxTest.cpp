// The message box keeps its OK button on the screen whatever the text: a
// long text (a program's whole error output) shows its start and the whole
// text in the box's details; an ordinary one is shown as it is.
#include "configui/framework/MessageBox.h"
#include "core/FormatResourceMessage.h"
#include "res/TextIds.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace kavrin::configui {
namespace {

std::string ManyLines(int lines)
{
    std::string text = "Kavrin Dienst konnte nicht erzeugt werden - ";
    for (int i = 0; i < lines; ++i)
        text += "Job for kavrin.service failed because the control process exited with error code " +
                std::to_string(i) + ".\n";
    return text;
}

std::string LongLine(int words)
{
    std::string text = "Dienstmanager konnte nicht geöffnet werden - ";
    for (int i = 0; i < words; ++i)
        text += "Zugriff verweigert ";
    return text;
}

TEST(MessageBox, TheOkButtonStaysOnTheScreenAndNoTextIsLost)
{
    struct Case {
        const char* what;
        std::string text;
        bool whole; // shown as it is, without details
    };
    const Case cases[] = {
        {"an ordinary text with umlauts", "Kavrin Dienst läuft bereits", true},
        {"the postmaster warning, over several lines", FormatResourceMessage(TextId::AdminPostmasterIncomplete), true},
        {"a text of a thousand characters", LongLine(50), true},
        {"sixty lines of a program's output", ManyLines(60), false},
        {"one line of twenty thousand characters", LongLine(1000), false},
    };
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto box = MakeMessageBox(nullptr, c.text, "Fehler", MessageIcon::Error);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QApplication::processEvents();
        EXPECT_LE(box->height(), screen.height());
        EXPECT_LE(box->width(), screen.width());
        const QPushButton* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(box->rect().contains(QRect(ok->mapTo(box.get(), QPoint(0, 0)), ok->size())));
        if (c.whole) {
            EXPECT_EQ(box->text().toStdString(), c.text);
            EXPECT_TRUE(box->detailedText().isEmpty());
        } else {
            EXPECT_EQ(box->detailedText().toStdString(), c.text);
            EXPECT_TRUE(c.text.rfind(box->text().chopped(2).toStdString(), 0) == 0) << "the box shows the start";
        }
    }
}

} // namespace
} // namespace kavrin::configui
