// KavrinAdmin's small windows and guard on Qt's offscreen platform: the log
// view, the progress dialog, the single-instance lock, and the main dialog's
// controls at its smallest size.
#include "admin/app/SingleInstanceGuard.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/dialog/AdminTexts.h"
#include "admin/dialog/CHistoryEdit.h"
#include "admin/dialog/Dia_Communication_Progress.h"
#include "core/FormatResourceMessage.h"
#include "res/TextIds.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <fstream>

namespace kavrin::adminui {
namespace {

// The options of a window whose user may write the local registry (root,
// or the service's user), whatever the machine's registry file is.
CKavrinAdminDlg::Options MayWriteRegistry(CKavrinAdminDlg::Options options)
{
    options.registryAccess = [](const std::string&) { return LocalRegistryAccess{true, {}}; };
    return options;
}

TEST(HistoryEdit, AppendsLinesWithoutTheirLineEnds)
{
    CHistoryEdit view;
    view.AppendLine("first\r");
    view.AppendLine("second\r\n");
    view.AppendLine("third");
    EXPECT_EQ(view.toPlainText().toStdString(), "first\nsecond\nthird");
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
}

TEST(HistoryEdit, AppendingStaysFastAsTheLogGrows)
{
    // Each line changes only the end of the document: the text before it is
    // neither removed nor set again. A rewrite of the whole text per line
    // would change the whole document each time, quadratic in the lines, and
    // would take minutes here; counted in characters, not in seconds, so a
    // busy machine cannot blur it.
    CHistoryEdit view;
    long long removed = 0;
    long long added = 0;
    int appendsBeforeTheEnd = 0;
    QObject::connect(view.document(), &QTextDocument::contentsChange, [&](int position, int charsRemoved, int charsAdded) {
        removed += charsRemoved;
        added += charsAdded;
        if (position + charsAdded < view.document()->characterCount() - 1)
            ++appendsBeforeTheEnd;
    });
    long long appended = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "Mon Jan  1 10:00:00 2024: a log line of ordinary length, number " + std::to_string(i);
        view.AppendLine(line + "\r");
        appended += static_cast<long long>(line.size()) + 1; // with the block's separator
    }
    EXPECT_EQ(view.blockCount(), 20000);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(appendsBeforeTheEnd, 0);
    EXPECT_LE(added, appended);
}

// A line longer than the view (a refused certificate with its subject, a
// signature list with its address, the word that the local service does
// not run) wraps: nothing of it is cut or hidden across, whether the lines
// came before the window was shown or while it is; the newest line is in
// view, and a user who scrolled back to read stays there as lines arrive.
TEST(HistoryEdit, LongLinesWrapSoNothingIsCut)
{
    const std::string longLine = "Mon Jun  3 10:15:00 2024: " + std::string(60, 'x') + " " + std::string(300, 'y');
    const std::string shortLine = "Mon Jun  3 10:15:01 2024: Abfrage beendet.";
    for (const bool beforeShow : {true, false}) {
        SCOPED_TRACE(beforeShow ? "lines before the window is shown" : "lines while it is shown");
        CHistoryEdit view;
        view.resize(400, 120);
        if (!beforeShow) {
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        }
        for (int i = 0; i < 10; ++i)
            view.AppendLine(i % 3 == 0 ? longLine : shortLine);
        view.AppendLine(texts::kLocalServiceGone);
        if (beforeShow) {
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        }
        QApplication::processEvents();
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "nothing hidden across";
        const QTextBlock last = view.document()->lastBlock();
        ASSERT_TRUE(last.layout());
        EXPECT_GT(last.layout()->lineCount(), 1) << "the long line wraps";
        const int viewWidth = view.viewport()->width();
        for (int i = 0; i < last.layout()->lineCount(); ++i)
            EXPECT_LE(last.layout()->lineAt(i).naturalTextWidth(), viewWidth) << "line " << i;
        EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum()) << "the last line in view";

        view.verticalScrollBar()->setValue(0);
        view.AppendLine(longLine);
        view.AppendLine(shortLine);
        QApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "where the user scrolled to";
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        view.AppendLine(shortLine);
        QApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum()) << "back at the newest";
    }
}

TEST(ProgressDialog, CancelIsRememberedAndAbortsOnce)
{
    int aborts = 0;
    Dia_Communication_Progress progress(nullptr, [&] { ++aborts; });
    EXPECT_EQ(progress.Text().toStdString(), "Kommunikation läuft...");
    EXPECT_TRUE(progress.Show("Konfiguration wird geladen...", 250));
    EXPECT_EQ(progress.Percent(), 100);
    QTest::mouseClick(progress.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(aborts, 1);
    EXPECT_FALSE(progress.isVisible());
    // Statuses still reach the hidden window, and each says "cancelled".
    EXPECT_FALSE(progress.Show("Konfiguration wird empfangen...", -5));
    EXPECT_EQ(progress.Text().toStdString(), "Konfiguration wird empfangen...");
    EXPECT_EQ(progress.Percent(), 0);
}

TEST(SingleInstanceGuard, SecondInstanceRefusedAndLeftLockTakenOver)
{
    test::TempFolder folder;
    const std::string run = folder.path().string() + "/";
    {
        // A lock file left by an instance that was killed holds no lock.
        std::ofstream(run + "KavrinAdmin Class.lock") << "left over";
        SingleInstanceGuard first;
        ASSERT_TRUE(first.Acquire(TextId::AdminProgramName, run));
        EXPECT_EQ(first.Name(), "KavrinAdmin Class");
        SingleInstanceGuard second;
        EXPECT_FALSE(second.Acquire(TextId::AdminProgramName, run));
    }
    SingleInstanceGuard again;
    EXPECT_TRUE(again.Acquire(TextId::AdminProgramName, run));
}

// The service of this machine is listed while its program folder exists,
// running or not (it may start later); a stopped one is said to be so in
// the window, and its configuration can still be edited.
TEST(MainDialogLocalEntry, ListedWhileTheProgramFolderExists)
{
    test::TempFolder folders;
    const std::string run = folders.path().string() + "/run/";
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "program folder there" : "no program folder");
        const std::string home = folders.path().string() + (installed ? "/" : "/missing/");
        CKavrinAdminDlg dialog(MayWriteRegistry({run, 22773, false, nullptr, home}));
        dialog.show();
        ASSERT_EQ(dialog.ServerList()->count(), installed ? 1 : 0);
        EXPECT_EQ(dialog.IsLocal(), installed);
        EXPECT_EQ(dialog.LogView()->toPlainText().contains(QString::fromUtf8(texts::kLocalServiceGone)), installed);
        EXPECT_EQ(dialog.ConfigureButton()->isEnabled(), installed);
        EXPECT_FALSE(dialog.StartButton()->isEnabled());
        if (installed) {
            EXPECT_TRUE(dialog.ServerList()->item(0)->text().endsWith(" \\ local"));
        }
    }
}

// A desktop user in the service's group changes the configuration through
// the running service only: a stopped service tells them so, instead of
// offering an edit that nothing would take.
TEST(MainDialogLocalEntry, AStoppedServiceTellsAUserWhoMayNotWriteTheRegistryThatChangesWaitForIt)
{
    test::TempFolder folders;
    const std::string run = folders.path().string() + "/run/";
    const std::string home = folders.path().string() + "/";
    CKavrinAdminDlg::Options options{run, 22773, false, nullptr, home};
    options.registryAccess = [](const std::string& file) {
        return LocalRegistryAccess{false, file + ": Permission denied"};
    };
    CKavrinAdminDlg dialog(std::move(options));
    dialog.show();
    ASSERT_TRUE(dialog.IsLocal());
    const QString log = dialog.LogView()->toPlainText();
    EXPECT_TRUE(log.contains(QString::fromStdString(FormatResourceMessage(TextId::AdminLocalServiceGoneNoChanges))))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("trotzdem bearbeitet"))) << log.toStdString();
}

// Alt and a letter presses one button only.
TEST(MainDialogLayout, EveryButtonHasAKeyOfItsOwn)
{
    test::TempFolder run;
    CKavrinAdminDlg dialog({run.path().string() + "/", 22773, false, nullptr});
    std::map<QChar, QString> keys;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const QString text = button->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= text.size())
            continue;
        const QChar key = text[at + 1].toLower();
        const auto [it, added] = keys.emplace(key, text);
        EXPECT_TRUE(added) << "Alt+" << QString(key).toStdString() << ": " << it->second.toStdString() << " and "
                           << text.toStdString();
    }
    EXPECT_GE(keys.size(), 4u);
}

// A window opened between the package's install and the service's first
// start (which makes the program folder) lists the service once it is there.
TEST(MainDialogLocalEntry, ListedOnceTheProgramFolderAppears)
{
    test::TempFolder folders;
    const std::string run = folders.path().string() + "/run/";
    const std::string home = folders.path().string() + "/home/";
    CKavrinAdminDlg dialog(MayWriteRegistry({run, 22773, false, nullptr, home}));
    dialog.show();
    ASSERT_EQ(dialog.ServerList()->count(), 0);
    std::filesystem::create_directories(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ServerList()->count() == 1; }, 20000));
    EXPECT_TRUE(dialog.ServerList()->item(0)->text().endsWith(" \\ local"));
    EXPECT_TRUE(dialog.IsLocal());
    EXPECT_TRUE(dialog.ConfigureButton()->isEnabled());
    EXPECT_TRUE(dialog.LogView()->toPlainText().contains(QString::fromUtf8(texts::kLocalServiceGone)));
}

TEST(MainDialogLayout, AtItsSmallestSizeEveryTextIsWhole)
{
    test::TempFolder run;
    CKavrinAdminDlg dialog({run.path().string() + "/", 22773, false, nullptr});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(dialog.minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.size() == dialog.minimumSize(); }));
    QApplication::processEvents(); // the layout's request for the new size
    EXPECT_GE(dialog.minimumWidth(), 450);
    EXPECT_GE(dialog.minimumHeight(), 250);
    EXPECT_EQ(dialog.size(), dialog.minimumSize());
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_LE(button->geometry().right(), dialog.width());
    }
    for (QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    EXPECT_GT(dialog.LogView()->height(), 60) << "a few log lines stay in view";
}

// At a larger desktop font (users who read better with one) the server
// list still shows four entries whole, as it does at the usual size, and
// the log three lines at the window's smallest.
TEST(MainDialogLayout, TheServerListShowsFourEntriesAndTheLogThreeLinesAtAnyFontSize)
{
    struct UsualFont {
        const QFont font = QApplication::font();
        ~UsualFont() { QApplication::setFont(font); }
    } usual;
    for (const int points : {9, 11, 14, 18}) {
        SCOPED_TRACE(points);
        QFont font = usual.font;
        font.setPointSize(points);
        QApplication::setFont(font);
        test::TempFolder run;
        CKavrinAdminDlg dialog({run.path().string() + "/", 22773, false, nullptr});
        for (const char* entry : {"a \\ 10.0.0.1", "b \\ 10.0.0.2", "c \\ 10.0.0.3", "d \\ 10.0.0.4"})
            dialog.ServerList()->addItem(entry);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QListWidget* list = dialog.ServerList();
        EXPECT_GE(list->viewport()->height(), list->visualItemRect(list->item(3)).bottom() + 1);
        dialog.resize(dialog.minimumSize());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.size() == dialog.minimumSize(); }));
        QApplication::processEvents();
        EXPECT_GE(dialog.LogView()->viewport()->height(), 3 * dialog.LogView()->fontMetrics().lineSpacing());
    }
}

} // namespace
} // namespace kavrin::adminui
