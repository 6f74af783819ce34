// What each desktop program sets up beside its QApplication: the C
// character locale, Qt's own texts in German, and the program icon.
#include "configui/framework/DesktopProgram.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kavrin::configui {
namespace {

TEST(DesktopProgram, CharactersStayInTheCLocaleQtSpeaksGermanAndWindowsHaveTheIcon)
{
    // What Qt's application did on start: the whole locale from the
    // environment.
    std::setlocale(LC_ALL, "C.UTF-8");
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    {
        const DesktopProgram desktop(*app);
        EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), "C");

        ASSERT_TRUE(desktop.HasQtTranslation());
        // The file dialog and the edit menu of a text field.
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Suchen in:"));
        EXPECT_EQ(QCoreApplication::translate("QWidgetTextControl", "&Undo"), QStringLiteral("&Rückgängig"));
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("Einf&ügen"));

        const QPixmap icon = QApplication::windowIcon().pixmap(48, 48);
        ASSERT_FALSE(icon.isNull()) << "the icon is drawn from its SVG";
        // Drawn, not empty: the corner is clear, the middle is not.
        const QImage image = icon.toImage();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_GT(qAlpha(image.pixel(24, 24)), 0);
    }
    // Gone with the object: the other tests see Qt as it was.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    QApplication::setWindowIcon(QIcon());
}

} // namespace
} // namespace kavrin::configui
