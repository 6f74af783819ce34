// WordListBox: the box of the word-list dialog. It shows a list of texts in
// the order of a sorted ItemListBox (letters compared without regard to
// case, equal texts in list order), and each line knows the position of
// its entry in the dialog's list, as an ItemListBox line's data does.
//
// Word lists run to a hundred thousand entries and more, so the box holds
// its lines in a model of its own instead of an object per line: filling
// it, adding a line and removing one cost a few machine words per line.
// The lines' common width is the widest line's, found without measuring
// every line (WidestLine). Arrange does the sorting without a window, so a
// worker thread can prepare a list the box then shows at once.
#pragma once

#include "configui/framework/SortedBoxes.h"

#include <QListView>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::configui {

class WordListModel;

class WordListBox : public QListView {
public:
    // A list's lines as the box shows them: texts[row] is the line of
    // entry positions[row].
    struct Arranged {
        std::vector<QString> texts;
        std::vector<int> positions;
    };
    // The lines of entries in shown order; touches no widget.
    [[nodiscard]] static Arranged Arrange(const std::vector<std::string>& entries);

    explicit WordListBox(QWidget* parent = nullptr);

    // Replaces every line.
    void ShowLines(Arranged lines);
    void ShowEntries(const std::vector<std::string>& entries) { ShowLines(Arrange(entries)); }
    // Adds the line of the entry at position at its sorted place; returns its row.
    int AddLine(const QString& text, int position);

    [[nodiscard]] int count() const;
    [[nodiscard]] std::optional<int> DataAt(int row) const;
    // Selects the row (none: -1), as a click on it does.
    void setCurrentRow(int row);
    void ScrollToRow(int row);
    // The selected line's position in a list of `entries` entries; none
    // when no line is selected.
    [[nodiscard]] std::optional<std::size_t> SelectedPosition(std::size_t entries) const;
    // Drops the selected line's entry from entries; false (nothing dropped)
    // when no line is selected.
    template <class Entry>
    bool EraseSelected(std::vector<Entry>& entries) const
    {
        return EraseEntry(entries, SelectedPosition(entries.size()));
    }
    // Drops the selected line, whose entry was dropped, and moves the
    // lines of the later entries one position up.
    void DropSelectedLine();
    [[nodiscard]] QStringList Lines() const; // top to bottom
    // The text of the line that needs the most width in the box's font:
    // each line's width is first reckoned from its characters' widths
    // (each character measured once), and only the lines that reckon
    // widest are measured as a whole: kerning and shaping change a line's
    // width by little, so the widest line is among them.
    [[nodiscard]] const QString& WidestLine();

protected:
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] int SelectedRow() const;

    WordListModel* m_model;
    QString m_widest;
    int m_widestWidth = 0;
    bool m_widestGone = true;
};

} // namespace kavrin::configui
