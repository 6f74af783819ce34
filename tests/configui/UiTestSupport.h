// What the page and dialog tests share: seams that record every message
// box and answer each sub-dialog with a scripted action, finding controls
// by their ids, typing into a field, and pressing a dialog's OK.
#pragma once

#include "configui/framework/UiSeams.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin::test {

using configui::MessageIcon;

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
};

class RecordingSeams : public configui::UiSeams {
public:
    std::vector<ShownMessage> messages;
    // One action per dialog expected, in order: it fills in the shown
    // dialog and presses its OK or Cancel.
    std::deque<std::function<void(QDialog&)>> dialogActions;
    std::optional<std::string> chosenFile;
    int dialogsRun = 0;

    void ShowMessage(QWidget*, const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        messages.push_back({text, caption, icon});
    }
    std::optional<std::string> ChooseFile(QWidget*, const std::string&, const std::string&, bool) override
    {
        return chosenFile;
    }
    bool RunDialog(QDialog& dialog) override;

    // The texts of the messages shown so far.
    [[nodiscard]] std::vector<std::string> Texts() const;
};

// The control of the given id below root; throws when there is none.
template <class Widget>
Widget* Control(const QWidget* root, int id)
{
    auto* w = root->findChild<Widget*>(QString::number(id));
    if (!w)
        throw std::runtime_error("no control " + std::to_string(id));
    return w;
}

// A page opened on its own, over values the test sets first.
template <class Page, class Values>
class OpenPage {
public:
    Values values;
    RecordingSeams seams;

    Page& Open()
    {
        m_page = std::make_unique<Page>(values, seams);
        m_page->EnsureBuilt();
        m_page->show();
        return *m_page;
    }
    template <class Widget>
    Widget* Find(int id) const
    {
        return Control<Widget>(m_page.get(), id);
    }

private:
    std::unique_ptr<Page> m_page;
};

// A fixture over one page: set m_values (and the seams' answers) first, then
// Open() it and find its controls with C<Widget>(id).
template <class Page, class Values>
class PageTest : public ::testing::Test {
protected:
    Page& Open() { return m_page.Open(); }
    template <class Widget>
    Widget* C(int id) const
    {
        return m_page.template Find<Widget>(id);
    }

    OpenPage<Page, Values> m_page;
    Values& m_values = m_page.values;
    RecordingSeams& m_seams = m_page.seams;
};

// A fixture over one dialog opened on a record: Open(record) shows a new
// dialog over the fixture's seams, C<Widget>(id) finds its controls.
template <class Dialog>
class DialogTest : public ::testing::Test {
protected:
    template <class Record>
    Dialog& Open(const Record& record)
    {
        m_dialog = std::make_unique<Dialog>(record, m_seams);
        m_dialog->show();
        return *m_dialog;
    }
    template <class Widget>
    Widget* C(int id) const
    {
        return Control<Widget>(m_dialog.get(), id);
    }

    RecordingSeams m_seams;
    std::unique_ptr<Dialog> m_dialog;
};

// Queues the answers to one-text dialogs with the given caption: each text
// typed into the edit and confirmed, in turn, then one dialog cancelled
// (after typing something that must not be taken).
void AnswerTextDialogs(RecordingSeams& seams, const QString& caption, int editId, const std::vector<std::string>& texts);

// Replaces the field's text by typing text (key by key).
void TypeInto(QLineEdit* edit, const QString& text);
// A click by the user (the clicked signals fire).
void Click(QAbstractButton* button);
void PressOk(QDialog& dialog);
void PressCancel(QDialog& dialog);

} // namespace kavrin::test
