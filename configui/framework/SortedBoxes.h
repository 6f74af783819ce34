// List and combo boxes whose lines carry item data: the position of the
// line's entry in the page's own list, or none. A sorted box keeps its lines
// in alphabetical order (letters compared without regard to case), so a
// line's place says nothing about its entry and the page finds the entry
// through the item data. A combo box may be editable: its text then need
// not be one of its lines.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <functional>
#include <optional>
#include <vector>

namespace kavrin::configui {

// Drops the entry at position; false (nothing dropped) when there is none.
template <class Entry>
bool EraseEntry(std::vector<Entry>& entries, std::optional<std::size_t> position)
{
    if (!position || *position >= entries.size())
        return false;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*position));
    return true;
}

class ItemComboBox : public QComboBox {
public:
    ItemComboBox(bool sorted, bool editable, QWidget* parent = nullptr);

    // Adds a line (at its sorted place); returns its index.
    int AddLine(const QString& text, std::optional<int> data = std::nullopt);
    [[nodiscard]] std::optional<int> DataAt(int index) const;
    // The first line whose text begins with prefix (without regard to
    // case), searching from the second line and wrapping to the first; -1
    // and no change when there is none.
    int SelectByPrefix(const QString& prefix);
    // The first line whose text equals text exactly; -1 and none selected
    // when there is none.
    int SelectExact(const QString& text);
    void SelectNone();
    // Whether the shown text is not the selected line's (typed by the user).
    [[nodiscard]] bool HasTypedText() const;
    // The selected line's data; none when nothing is selected, the text was
    // typed, or the line carries none.
    [[nodiscard]] std::optional<int> SelectedData() const;

private:
    bool m_sorted;
};

class ItemListBox : public QListWidget {
public:
    explicit ItemListBox(bool sorted, QWidget* parent = nullptr);
    ~ItemListBox() override;

    int AddLine(const QString& text, std::optional<int> data = std::nullopt);
    // Replaces every line by one per text, the line of texts[i] carrying
    // i. Sorts once and inserts all lines in one step, so a list of a
    // hundred thousand entries fills in a fraction of a second.
    void SetLines(const QStringList& texts);
    // SetLines with the line lineOf(entry) of each entry.
    template <class Entry, class LineOf>
    void ShowEntries(const std::vector<Entry>& entries, LineOf lineOf)
    {
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(entries.size()));
        for (const Entry& entry : entries)
            texts << lineOf(entry);
        SetLines(texts);
    }
    [[nodiscard]] std::optional<int> DataAt(int row) const;
    // The data of the selected line; none when none is selected.
    [[nodiscard]] std::optional<int> SelectedData() const;
    // The selected line's position in a list of `entries` entries; none
    // when no line is selected or its data is no such position.
    [[nodiscard]] std::optional<std::size_t> SelectedPosition(std::size_t entries) const;
    // Drops the selected line's entry from entries; false (nothing
    // dropped) when no line is selected.
    template <class Entry>
    bool EraseSelected(std::vector<Entry>& entries) const
    {
        return EraseEntry(entries, SelectedPosition(entries.size()));
    }
    // Drops the selected line, whose entry was dropped from its list, and
    // moves the lines of the entries after it one position up: the box
    // then shows what SetLines of the shorter list shows, without a refill.
    void DropSelectedLine();
    // The lines as shown, top to bottom.
    [[nodiscard]] QStringList Lines() const;
    // The text of the line that needs the most width in the box's font.
    [[nodiscard]] const QString& WidestLine();

protected:
    void changeEvent(QEvent* event) override;

private:
    void TakeWidest(int first, int last);

    bool m_sorted;
    // The widest line, kept as lines come; measured anew only when it went.
    QString m_widest;
    int m_widestWidth = 0;
    bool m_widestGone = false;
};

// Gives every line of the view the measure of the line widest() names: a
// view of lines of one line of text each need not measure every line.
void UseWidestLine(QAbstractItemView& view, std::function<const QString&()> widest);

// Where a line of text goes in a sorted box of `count` lines whose texts
// lineAt gives: after every line that does not sort behind it.
[[nodiscard]] int SortedPosition(int count, const std::function<QString(int)>& lineAt, const QString& text);
// The order in which a sorted box shows the texts: their indices, equal
// texts in their given order.
[[nodiscard]] std::vector<int> SortedOrder(const QStringList& texts);

} // namespace kavrin::configui
