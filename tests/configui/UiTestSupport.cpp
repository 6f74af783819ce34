/*
 * Lets tests drive modal dialogs without blocking: a test queues actions, and each dialog run
 * takes the front one, which types and clicks in the shown dialog and so settles its result.
 * Actions must therefore be queued before the tested code opens a dialog, in the order the dialogs
 * will appear. The button helpers throw on a missing or disabled button, so a scripted press
 * cannot pass unnoticed.
 */
#include "tests/configui/UiTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace kavrin::test {

bool RecordingSeams::RunDialog(QDialog& dialog)
{
    ++dialogsRun;
    if (dialogActions.empty()) {
        ADD_FAILURE() << "a dialog was opened that the test did not expect: "
                      << dialog.windowTitle().toStdString();
        return false;
    }
    // Taken off the queue before it runs, so a dialog opened from within the action gets the next
    // one.
    auto action = std::move(dialogActions.front());
    dialogActions.pop_front();
    // An action that presses neither button thus counts as a cancel.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    QApplication::processEvents();
    action(dialog);
    const bool ok = dialog.result() == QDialog::Accepted;
    dialog.hide();
    return ok;
}

std::vector<std::string> RecordingSeams::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& m : messages)
        texts.push_back(m.text);
    return texts;
}

void AnswerTextDialogs(RecordingSeams& seams, const QString& caption, int editId, const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        seams.dialogActions.push_back([caption, editId, text](QDialog& dialog) {
            // A wrong caption is recorded without ending the action, so the dialog is still filled
            // and confirmed.
            EXPECT_EQ(dialog.windowTitle(), caption);
            TypeInto(Control<QLineEdit>(&dialog, editId), QString::fromStdString(text));
            PressOk(dialog);
        });
    seams.dialogActions.push_back([editId](QDialog& dialog) {
        TypeInto(Control<QLineEdit>(&dialog, editId), "never taken");
        PressCancel(dialog);
    });
}

void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

void Click(QAbstractButton* button)
{
    if (!button->isEnabled())
        throw std::runtime_error("clicked a disabled control: " + button->text().toStdString());
    button->click();
}

namespace {

QPushButton* DialogButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    for (auto* box : dialog.findChildren<QDialogButtonBox*>())
        if (QPushButton* b = box->button(which))
            return b;
    throw std::runtime_error("the dialog has no such button");
}

} // namespace

void PressOk(QDialog& dialog) { Click(DialogButton(dialog, QDialogButtonBox::Ok)); }
void PressCancel(QDialog& dialog) { Click(DialogButton(dialog, QDialogButtonBox::Cancel)); }

} // namespace kavrin::test
