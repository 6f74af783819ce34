// List and combo boxes with item data and alphabetical order.
#include "configui/framework/SortedBoxes.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>

namespace kavrin::configui {

namespace {

constexpr int kDataRole = Qt::UserRole;

bool Before(const QString& a, const QString& b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

QVariant DataOf(std::optional<int> data) { return data ? QVariant(*data) : QVariant(); }

std::optional<int> IntOf(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    return v.toInt();
}

// A list box's lines all take the width of one line that the view measures
// (measuring a hundred thousand lines on every change would take seconds).
// The view picks its last line for that, and a wider line was cut off with
// "…" and no scroll bar; this measure is the widest line's.
class WidestLineDelegate : public QStyledItemDelegate {
public:
    WidestLineDelegate(QAbstractItemView& view, std::function<const QString&()> widest)
        : QStyledItemDelegate(&view), m_widest(std::move(widest))
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem widest = option;
        initStyleOption(&widest, index);
        widest.text = m_widest();
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &widest, QSize(), option.widget);
    }

private:
    std::function<const QString&()> m_widest;
};

} // namespace

void UseWidestLine(QAbstractItemView& view, std::function<const QString&()> widest)
{
    view.setItemDelegate(new WidestLineDelegate(view, std::move(widest)));
}

int SortedPosition(int count, const std::function<QString(int)>& lineAt, const QString& text)
{
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (Before(text, lineAt(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

std::vector<int> SortedOrder(const QStringList& texts)
{
    // Each text is folded once, and the folded texts compare unit by unit
    // as a comparison without regard to case would: such a comparison folds
    // its characters anew every time, and a long list's sort makes millions.
    std::u16string folded;
    std::size_t units = 0;
    for (const QString& text : texts)
        units += static_cast<std::size_t>(text.size());
    folded.reserve(units);
    std::vector<std::pair<std::size_t, std::size_t>> spans; // of folded, by text
    spans.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) {
        const std::size_t start = folded.size();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
                folded += QChar::highSurrogate(f);
                folded += QChar::lowSurrogate(f);
                ++i;
            } else {
                folded += static_cast<char16_t>(QChar::toCaseFolded(c.unicode()));
            }
        }
        spans.emplace_back(start, folded.size() - start);
    }
    const auto key = [&](int i) {
        const auto& span = spans[static_cast<std::size_t>(i)];
        return std::u16string_view(folded).substr(span.first, span.second);
    };
    std::vector<int> order(static_cast<std::size_t>(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int byFolded = key(a).compare(key(b));
        return byFolded != 0 ? byFolded < 0 : QString::compare(texts[a], texts[b], Qt::CaseSensitive) < 0;
    });
    return order;
}

ItemComboBox::ItemComboBox(bool sorted, bool editable, QWidget* parent) : QComboBox(parent), m_sorted(sorted)
{
    setEditable(editable);
    setInsertPolicy(QComboBox::NoInsert);
    // A typed text must never be completed into another line's text.
    if (editable)
        setCompleter(nullptr);
}

int ItemComboBox::AddLine(const QString& text, std::optional<int> data)
{
    const int at = m_sorted ? SortedPosition(count(), [this](int i) { return itemText(i); }, text) : count();
    const QString shown = isEditable() ? currentText() : QString();
    const int selected = currentIndex();
    insertItem(at, text, DataOf(data));
    // Inserting may move the selection; keep what was shown.
    if (selected < 0) {
        setCurrentIndex(-1);
        if (isEditable())
            setEditText(shown);
    }
    return at;
}

std::optional<int> ItemComboBox::DataAt(int index) const
{
    if (index < 0 || index >= count())
        return std::nullopt;
    return IntOf(itemData(index, kDataRole));
}

int ItemComboBox::SelectByPrefix(const QString& prefix)
{
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        const int i = k % n;
        if (itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

int ItemComboBox::SelectExact(const QString& text)
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i) == text) {
            setCurrentIndex(i);
            return i;
        }
    }
    SelectNone();
    return -1;
}

void ItemComboBox::SelectNone()
{
    setCurrentIndex(-1);
    if (isEditable())
        setEditText(QString());
}

bool ItemComboBox::HasTypedText() const
{
    if (!isEditable())
        return false;
    return currentIndex() < 0 ? !currentText().isEmpty() : currentText() != itemText(currentIndex());
}

std::optional<int> ItemComboBox::SelectedData() const
{
    if (currentIndex() < 0 || HasTypedText())
        return std::nullopt;
    return DataAt(currentIndex());
}

ItemListBox::ItemListBox(bool sorted, QWidget* parent) : QListWidget(parent), m_sorted(sorted)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every line is one line of text: the view need not measure each one,
    // it takes the widest line's measure for all.
    setUniformItemSizes(true);
    UseWidestLine(*this, [this]() -> const QString& { return WidestLine(); });
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { TakeWidest(first, last); });
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last && !m_widestGone; ++row)
            m_widestGone = item(row)->text() == m_widest;
    });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this] { m_widestGone = true; });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] {
        m_widest.clear();
        m_widestWidth = 0;
        m_widestGone = count() > 0;
    });
}

ItemListBox::~ItemListBox()
{
    // The list widget empties its model after this box's members are gone.
    disconnect(model(), nullptr, this, nullptr);
}

void ItemListBox::TakeWidest(int first, int last)
{
    const QFontMetrics metrics = fontMetrics();
    for (int row = first; row <= last; ++row) {
        const QString text = item(row)->text();
        if (const int width = metrics.horizontalAdvance(text); width > m_widestWidth) {
            m_widest = text;
            m_widestWidth = width;
        }
    }
}

const QString& ItemListBox::WidestLine()
{
    if (m_widestGone) {
        m_widestGone = false;
        m_widest.clear();
        m_widestWidth = 0;
        TakeWidest(0, count() - 1);
    }
    return m_widest;
}

void ItemListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        m_widestGone = true;
    QListWidget::changeEvent(event);
}

int ItemListBox::AddLine(const QString& text, std::optional<int> data)
{
    const int at = m_sorted ? SortedPosition(count(), [this](int i) { return item(i)->text(); }, text) : count();
    auto* item = new QListWidgetItem(text);
    item->setData(kDataRole, DataOf(data));
    insertItem(at, item);
    return at;
}

std::optional<int> ItemListBox::DataAt(int row) const
{
    const QListWidgetItem* it = item(row);
    return it ? IntOf(it->data(kDataRole)) : std::nullopt;
}

std::optional<int> ItemListBox::SelectedData() const
{
    const auto selected = selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return DataAt(row(selected.front()));
}

std::optional<std::size_t> ItemListBox::SelectedPosition(std::size_t entries) const
{
    const auto data = SelectedData();
    if (!data || *data < 0 || static_cast<std::size_t>(*data) >= entries)
        return std::nullopt;
    return static_cast<std::size_t>(*data);
}

void ItemListBox::SetLines(const QStringList& texts)
{
    clear();
    std::vector<int> order(static_cast<std::size_t>(texts.size()));
    if (m_sorted)
        order = SortedOrder(texts);
    else
        std::iota(order.begin(), order.end(), 0);
    QStringList shown;
    shown.reserve(texts.size());
    for (const int i : order)
        shown << texts[i];
    insertItems(0, shown);
    // The item data is nothing the view draws: set without a change
    // signal per line, which would cost the view a repaint request each.
    const QSignalBlocker quiet(model());
    for (int row = 0; row < count(); ++row)
        item(row)->setData(kDataRole, order[static_cast<std::size_t>(row)]);
}

void ItemListBox::DropSelectedLine()
{
    const auto selected = selectedItems();
    if (selected.isEmpty())
        return;
    const int dropRow = row(selected.front());
    // Renumbered before the line goes: the lines still know their rows then,
    // and a change of data finds its line at once.
    if (const std::optional<int> dropped = DataAt(dropRow)) {
        const QSignalBlocker quiet(model());
        for (int i = 0; i < count(); ++i)
            if (const auto data = DataAt(i); data && *data > *dropped)
                item(i)->setData(kDataRole, *data - 1);
    }
    const std::unique_ptr<QListWidgetItem> line(takeItem(dropRow));
}

QStringList ItemListBox::Lines() const
{
    QStringList lines;
    for (int i = 0; i < count(); ++i)
        lines << item(i)->text();
    return lines;
}

} // namespace kavrin::configui
