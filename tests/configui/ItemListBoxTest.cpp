// The list boxes of the pages and dialogs show every line whole, however
// they were filled and changed: a line wider than the box is reached with
// the horizontal scroll bar, never cut off with "…" (the box takes one
// measure for all its lines).
#include "configui/framework/SortedBoxes.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace kavrin::configui {
namespace {

const QString kWide = QStringLiteral("dnsbl-1.uceprotect.example.net->mailgate-extern.buero.firma.example");
const QString kMiddle = QStringLiteral("alt-firma.example->firma.example");
const QString kShort = QStringLiteral("firma.test");

// Every line of the shown box has at least the width its text needs, and
// the box scrolls across to the end of the widest.
void ExpectEveryLineWhole(ItemListBox& box)
{
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::processEvents();
    int widest = 0;
    for (int row = 0; row < box.count(); ++row) {
        const QString text = box.item(row)->text();
        const int needed = box.fontMetrics().horizontalAdvance(text);
        widest = std::max(widest, needed);
        EXPECT_GE(box.visualItemRect(box.item(row)).width(), needed) << text.toStdString();
    }
    EXPECT_GE(box.horizontalScrollBar()->maximum() + box.viewport()->width(), widest);
}

TEST(ItemListBox, EveryLineIsShownWholeHoweverTheBoxWasFilled)
{
    struct Case {
        const char* what;
        bool sorted;
        std::function<void(ItemListBox&)> fill;
    };
    const Case cases[] = {
        {"the widest line first, then shorter ones", false,
         [](ItemListBox& box) { box.SetLines({kWide, kMiddle, kShort}); }},
        {"the widest line sorted before a shorter last one", true,
         [](ItemListBox& box) { box.SetLines({kShort, kWide, QStringLiteral("zen.example")}); }},
        {"a wider line added to a filled box", true,
         [](ItemListBox& box) {
             box.SetLines({kShort, kMiddle});
             box.show();
             QApplication::processEvents();
             box.AddLine(kWide);
         }},
        {"lines added one by one, the widest first", false,
         [](ItemListBox& box) {
             box.AddLine(kWide);
             box.AddLine(kShort);
         }},
        {"the widest line dropped, the next widest still whole", false,
         [](ItemListBox& box) {
             box.SetLines({kWide, kMiddle, kShort});
             box.show();
             QApplication::processEvents();
             box.setCurrentRow(0);
             box.DropSelectedLine();
         }},
        {"the box emptied and filled anew", false,
         [](ItemListBox& box) {
             box.SetLines({kShort});
             box.clear();
             box.AddLine(kMiddle);
             box.AddLine(kShort);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemListBox box(c.sorted);
        box.resize(180, 120);
        c.fill(box);
        ExpectEveryLineWhole(box);
    }
}

} // namespace
} // namespace kavrin::configui
