// Tabs, pages built on demand, a refusable page change, OK and Cancel.
#include "configui/framework/PropertySheet.h"

#include "configui/framework/DialogBase.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrin::configui {

namespace {

// The width of a window manager's border, guessed.
constexpr int kFrameBorder = 4;

} // namespace

// The pages' stack, asking for the room the pages were measured to want
// even while most of them are not built yet.
class PageStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;

    void SetPreferred(QSize size) { m_preferred = size; }
    [[nodiscard]] QSize sizeHint() const override { return QStackedWidget::sizeHint().expandedTo(m_preferred); }

private:
    QSize m_preferred;
};

PropertySheet::PropertySheet(const QString& title, QWidget* parent)
    : QDialog(parent), m_tabs(new QTabBar(this)), m_stack(new PageStack(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(title);
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(true);
    m_stack->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);
    layout->addSpacing(10);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { PressOk(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, [this] { PressCancel(); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index == m_active || index < 0)
            return;
        if (!SetActivePage(index)) {
            const QSignalBlocker quiet(m_tabs);
            m_tabs->setCurrentIndex(m_active);
        }
    });
}

void PropertySheet::AddPage(PropertyPage* page)
{
    m_pages.push_back(page);
    m_stack->addWidget(page);
    const QSignalBlocker quiet(m_tabs);
    m_tabs->addTab(QString::fromStdString(page->Caption()));
    m_tabs->setCurrentIndex(m_active < 0 ? 0 : m_active);
}

void PropertySheet::showEvent(QShowEvent* event)
{
    if (m_active < 0 && !m_pages.empty()) {
        const PageSizes pages = MeasurePages();
        m_stack->setMinimumSize(m_stack->minimumSize().expandedTo(pages.minimum));
        m_stack->SetPreferred(pages.preferred);
        ShowPage(0);
    }
    // Centres a sheet that was not placed yet; a placed one is kept where
    // it is, on its screen.
    QDialog::showEvent(event);
    FitOnScreen();
}

void PropertySheet::FitOnScreen()
{
    const QScreen* where = screen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    QSize frame = frameGeometry().size() - size();
    // Before the window manager has decorated the sheet its frame is not
    // known; room is kept for a title bar and borders all the same.
    if (frame.isNull())
        frame = QSize(2 * kFrameBorder, TitleBarHeight(*this) + 2 * kFrameBorder);
    const QSize wanted = size().expandedTo(sizeHint());
    resize(wanted.boundedTo(area.size() - frame));
    QRect placed(frameGeometry().topLeft(), size() + frame);
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    if (placed.topLeft() != frameGeometry().topLeft())
        move(placed.topLeft());
}

bool PropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= PageCount())
        return false;
    if (index == m_active)
        return true;
    if (PropertyPage* leaving = ActivePage(); leaving && !leaving->OnKillActive())
        return false;
    ShowPage(index);
    return true;
}

void PropertySheet::ShowPage(int index)
{
    PropertyPage* page = Page(index);
    page->EnsureBuilt();
    m_active = index;
    m_stack->setCurrentIndex(index);
    {
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    // A page built later may need more room than measured before.
    if (isVisible() && size() != size().expandedTo(sizeHint()))
        FitOnScreen();
}

void PropertySheet::PressOk()
{
    if (PropertyPage* active = ActivePage(); active && !active->OnKillActive())
        return;
    for (int i = 0; i < PageCount(); ++i) {
        PropertyPage* page = Page(i);
        if (page->IsBuilt() && !page->OnApply()) {
            if (i != m_active)
                ShowPage(i);
            return;
        }
    }
    if (m_okCheck && !m_okCheck())
        return;
    accept();
}

} // namespace kavrin::configui
