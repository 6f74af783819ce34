// Tabs, pages built on demand, a refusable page change, OK and Cancel.
#include "configui/framework/PropertySheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrin::configui {

PropertySheet::PropertySheet(const QString& title, QWidget* parent)
    : QDialog(parent), tabs_(new QTabBar(this)), stack_(new QStackedWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(title);
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(true);
    stack_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(stack_, 1);
    layout->addSpacing(10);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { PressOk(); });
    connect(buttons_, &QDialogButtonBox::rejected, this, [this] { PressCancel(); });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index == active_ || index < 0)
            return;
        if (!SetActivePage(index)) {
            const QSignalBlocker quiet(tabs_);
            tabs_->setCurrentIndex(active_);
        }
    });
}

void PropertySheet::AddPage(PropertyPage* page)
{
    pages_.push_back(page);
    stack_->addWidget(page);
    const QSignalBlocker quiet(tabs_);
    tabs_->addTab(QString::fromStdString(page->Caption()));
    tabs_->setCurrentIndex(active_ < 0 ? 0 : active_);
}

void PropertySheet::showEvent(QShowEvent* event)
{
    if (active_ < 0 && !pages_.empty()) {
        stack_->setMinimumSize(stack_->minimumSize().expandedTo(LargestPageSize()));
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
    const QSize frame = frameGeometry().size() - size();
    const QSize wanted = size().expandedTo(sizeHint());
    resize(wanted.boundedTo(area.size() - frame));
    QRect placed = frameGeometry();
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
    if (index == active_)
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
    active_ = index;
    stack_->setCurrentIndex(index);
    {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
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
            if (i != active_)
                ShowPage(i);
            return;
        }
    }
    accept();
}

} // namespace kavrin::configui
