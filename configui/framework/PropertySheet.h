// PropertySheet: a modal dialog of tabbed pages with OK and Cancel and no
// Apply. The first page is built when the sheet is shown, every other one
// when the user first turns to it. Before it is first shown the sheet
// measures its pages (MeasurePages): it may shrink to what the most
// demanding page needs and starts at the size the largest page asks for,
// bounded by its screen, so turning to a page never makes it grow off the
// screen. Turning away from a page first takes its
// values; a page that refuses keeps its tab. OK takes the active page's
// values, then lets every page that was shown apply them; only when all
// agree, and the owner's check after them (SetOkCheck) too, does the sheet
// close with OK. Cancel closes it at once and no page
// takes anything. The sheet owns its pages.
#pragma once

#include "configui/framework/PropertyPage.h"

#include <QDialog>
#include <functional>
#include <vector>

class QDialogButtonBox;
class QTabBar;

namespace kavrin::configui {

class PageStack;

// What a set of pages needs at least and what it asks for.
struct PageSizes {
    QSize minimum;
    QSize preferred;
};

class PropertySheet : public QDialog {
public:
    explicit PropertySheet(const QString& title, QWidget* parent = nullptr);

    // Adds a page as the last tab and takes it over.
    void AddPage(PropertyPage* page);
    [[nodiscard]] int PageCount() const { return static_cast<int>(m_pages.size()); }
    [[nodiscard]] PropertyPage* Page(int index) const { return m_pages.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] int ActiveIndex() const { return m_active; }
    [[nodiscard]] PropertyPage* ActivePage() const { return m_active < 0 ? nullptr : Page(m_active); }

    // Turns to the page as a click on its tab does; false when the page
    // being left refused.
    bool SetActivePage(int index);
    // What OK asks last, once every page applied its values; false keeps
    // the sheet open with everything entered (the check told the user why).
    void SetOkCheck(std::function<bool()> check) { m_okCheck = std::move(check); }
    // What the OK and Cancel buttons do.
    void PressOk();
    void PressCancel() { reject(); }
    [[nodiscard]] QDialogButtonBox* Buttons() const { return m_buttons; }
    [[nodiscard]] QTabBar* Tabs() const { return m_tabs; }

protected:
    void showEvent(QShowEvent* event) override;
    // The sizes of the pages, measured without building the sheet's own
    // pages (which would make them take part in OK) and without any effect
    // beyond the call; empty sizes when the sheet cannot tell, and pages
    // then grow it as they come.
    [[nodiscard]] virtual PageSizes MeasurePages() { return {}; }

private:
    void ShowPage(int index);
    // Grows the sheet to what its pages ask for, within the screen, and
    // moves it back onto the screen where it reaches over an edge.
    void FitOnScreen();

    QTabBar* m_tabs;
    PageStack* m_stack;
    QDialogButtonBox* m_buttons;
    std::vector<PropertyPage*> m_pages;
    std::function<bool()> m_okCheck;
    int m_active = -1;
};

} // namespace kavrin::configui
