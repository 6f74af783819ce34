// KavrinAdmin's small windows and guard on Qt's offscreen platform: the log
// view, the progress dialog, the single-instance lock, and the main dialog's
// controls at its smallest size.
#include "admin/app/SingleInstanceGuard.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/dialog/CHistoryEdit.h"
#include "admin/dialog/Dia_Communication_Progress.h"
#include "res/TextIds.h"
#include "tests/support/TempFolder.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace kavrin::adminui {
namespace {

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
    // A rewrite of the whole text per line would take minutes here.
    CHistoryEdit view;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i)
        view.AppendLine("Mon Jan  1 10:00:00 2024: a log line of ordinary length, number " + std::to_string(i) + "\r");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(view.blockCount(), 20000);
}

TEST(ProgressDialog, CancelIsRememberedAndAbortsOnce)
{
    int aborts = 0;
    Dia_Communication_Progress progress(nullptr, [&] { ++aborts; });
    EXPECT_EQ(progress.Text().toStdString(), "Communicating...");
    EXPECT_TRUE(progress.Show("Loading Configuration...", 250));
    EXPECT_EQ(progress.Percent(), 100);
    QTest::mouseClick(progress.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(aborts, 1);
    EXPECT_FALSE(progress.isVisible());
    // Statuses still reach the hidden window, and each says "cancelled".
    EXPECT_FALSE(progress.Show("Receiving Configuration...", -5));
    EXPECT_EQ(progress.Text().toStdString(), "Receiving Configuration...");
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

TEST(MainDialogLayout, AtItsSmallestSizeEveryTextIsWhole)
{
    test::TempFolder run;
    CKavrinAdminDlg dialog({run.path().string() + "/", 22773, false, nullptr});
    dialog.show();
    dialog.resize(dialog.minimumSize());
    QTest::qWait(100);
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

} // namespace
} // namespace kavrin::adminui
