// The word-list box: its model of lines, the sorted order, the widest line.
#include "configui/framework/WordListBox.h"

#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <functional>
#include <utility>

namespace kavrin::configui {

namespace {

// The lines whose reckoned width is largest, measured as a whole.
constexpr std::size_t kMeasuredLines = 64;

} // namespace

// The lines of a WordListBox: one text and one entry position per row.
class WordListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The list is flat, so a valid parent has no rows below it; only the invisible root reports
    // the lines.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_lines.texts.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // An index past the end gets an empty QVariant, which keeps both vector lookups below in
        // range.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (role == Qt::DisplayRole)
            return m_lines.texts[row];
        if (role == Qt::UserRole) // the role of an ItemListBox line's data
            return m_lines.positions[row];
        return {};
    }

    [[nodiscard]] const WordListBox::Arranged& Lines() const { return m_lines; }

    // Ending the reset makes the attached view's selection model drop its selection, so no line is
    // selected afterwards.
    void Reset(WordListBox::Arranged lines)
    {
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
    }

    // The text and its position go in at the same row, since the two vectors are matched by row
    // alone. Positions already held are not moved, so the new entry has to stand at the end of the
    // caller's list. The begin and end calls must enclose the change: they let Qt carry the
    // selection along with its line.
    void Insert(int row, const QString& text, int position)
    {
        beginInsertRows(QModelIndex(), row, row);
        m_lines.texts.insert(m_lines.texts.begin() + row, text);
        m_lines.positions.insert(m_lines.positions.begin() + row, position);
        endInsertRows();
    }

    // Drops the row and moves the entries after its entry one position up.
    void Remove(int row)
    {
        // Read before the erase, because afterwards this row holds the next line's position.
        const int dropped = m_lines.positions[static_cast<std::size_t>(row)];
        beginRemoveRows(QModelIndex(), row, row);
        m_lines.texts.erase(m_lines.texts.begin() + row);
        m_lines.positions.erase(m_lines.positions.begin() + row);
        // Sorted rows are not in entry order, so every row is checked. With positions {2, 0, 3,
        // 1}, removing row 0 drops entry 2 and leaves {0, 3, 1}, which becomes {0, 2, 1}.
        for (int& position : m_lines.positions)
            position -= position > dropped ? 1 : 0;
        endRemoveRows();
    }

private:
    WordListBox::Arranged m_lines;
};

WordListBox::Arranged WordListBox::Arrange(const std::vector<std::string>& entries)
{
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(entries.size()));
    for (const std::string& entry : entries)
        texts << Qs(entry);
    Arranged arranged;
    // SortedOrder gives entry indices in shown order, which serve directly as the positions. For
    // the entries "b", "A" they are {1, 0}, and the texts become "A", "b".
    arranged.positions = SortedOrder(texts);
    arranged.texts.reserve(entries.size());
    for (const int position : arranged.positions)
        arranged.texts.push_back(texts[position]);
    return arranged;
}

// The model is a child of the box and is deleted with it.
WordListBox::WordListBox(QWidget* parent) : QListView(parent), m_model(new WordListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view then takes one size for all items, which is why that size has to come from the
    // widest line.
    setUniformItemSizes(true);
    UseWidestLine(*this, [this]() -> const QString& { return WidestLine(); });
}

// Nothing is measured here; the next WidestLine call does it for the new lines.
void WordListBox::ShowLines(Arranged lines)
{
    m_model->Reset(std::move(lines));
    m_widestGone = true;
}

int WordListBox::AddLine(const QString& text, int position)
{
    const auto& texts = m_model->Lines().texts;
    // A text equal to lines already present goes after them, and one that sorts last gets row
    // count(), which Insert accepts as an append.
    const int row = SortedPosition(count(), [&texts](int i) { return texts[static_cast<std::size_t>(i)]; }, text);
    // While the widest line is unknown, measuring this one is pointless: the next WidestLine call
    // goes through all the lines, this one included.
    if (!m_widestGone) {
        if (const int width = fontMetrics().horizontalAdvance(text); width > m_widestWidth) {
            m_widest = text;
            m_widestWidth = width;
        }
    }
    m_model->Insert(row, text, position);
    return row;
}

int WordListBox::count() const { return m_model->rowCount(); }

std::optional<int> WordListBox::DataAt(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    return m_model->Lines().positions[static_cast<std::size_t>(row)];
}

void WordListBox::setCurrentRow(int row)
{
    if (row < 0 || row >= count()) {
        // Clears the current index as well as the selection.
        selectionModel()->clear();
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

void WordListBox::ScrollToRow(int row)
{
    if (row >= 0 && row < count())
        scrollTo(m_model->index(row));
}

// Single selection allows at most one row. The -1 for none is refused by DataAt, so
// SelectedPosition needs no check of its own for it.
int WordListBox::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

std::optional<std::size_t> WordListBox::SelectedPosition(std::size_t entries) const
{
    const auto data = DataAt(SelectedRow());
    // For a list of 3 entries the positions 0 to 2 pass, while 3 gives none.
    if (!data || *data < 0 || static_cast<std::size_t>(*data) >= entries)
        return std::nullopt;
    return static_cast<std::size_t>(*data);
}

// Belongs right after EraseSelected: until it runs, the selected line still carries the dropped
// entry's position, which by then names the following entry.
void WordListBox::DropSelectedLine()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Compared before the removal, while the row still holds the dropped text. If an equal line
    // remains, the new measurement merely finds the same width again.
    if (m_model->Lines().texts[static_cast<std::size_t>(row)] == m_widest)
        m_widestGone = true;
    m_model->Remove(row);
}

QStringList WordListBox::Lines() const
{
    const auto& texts = m_model->Lines().texts;
    return QStringList(texts.begin(), texts.end());
}

const QString& WordListBox::WidestLine()
{
    if (!m_widestGone)
        return m_widest;
    m_widestGone = false;
    m_widest.clear();
    m_widestWidth = 0;
    const auto& texts = m_model->Lines().texts;
    const QFontMetrics metrics = fontMetrics();
    // A character of a surrogate pair is reckoned at the font's widest.
    const int widestCharacter = metrics.maxWidth();
    // One slot for each UTF-16 code unit, with -1 for a character not measured yet.
    std::vector<int> advance(0x10000, -1);
    // The lines that reckon widest, the narrowest of them in front.
    std::vector<std::pair<int, std::size_t>> widest; // width, row
    widest.reserve(kMeasuredLines);
    // With greater as the order, the standard heap functions keep the smallest pair in front, so
    // the line to give up next is found at once.
    const auto narrowestFirst = std::greater<>();
    for (std::size_t row = 0; row < texts.size(); ++row) {
        int width = 0;
        for (const QChar c : texts[row]) {
            if (c.isSurrogate()) {
                width += widestCharacter;
                continue;
            }
            int& a = advance[c.unicode()];
            if (a < 0)
                a = metrics.horizontalAdvance(c);
            width += a;
        }
        if (widest.size() < kMeasuredLines) {
            widest.emplace_back(width, row);
            std::push_heap(widest.begin(), widest.end(), narrowestFirst);
        } else if (width > widest.front().first) {
            std::pop_heap(widest.begin(), widest.end(), narrowestFirst);
            widest.back() = {width, row};
            std::push_heap(widest.begin(), widest.end(), narrowestFirst);
        }
    }
    // The reckoned widths only chose the candidates; the whole-line measurement decides. An empty
    // box leaves an empty text and width 0.
    for (const auto& [reckoned, row] : widest) {
        const QString& text = texts[row];
        if (const int width = metrics.horizontalAdvance(text); width > m_widestWidth) {
            m_widest = text;
            m_widestWidth = width;
        }
    }
    return m_widest;
}

void WordListBox::changeEvent(QEvent* event)
{
    // The stored width belongs to the old font. It is marked as gone before the base class handles
    // the change, so a new layout cannot use it.
    if (event->type() == QEvent::FontChange)
        m_widestGone = true;
    QListView::changeEvent(event);
}

} // namespace kavrin::configui
