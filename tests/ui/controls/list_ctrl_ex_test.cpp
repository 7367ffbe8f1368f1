// The status list as a widget: its defaults, line heights, and what it paints.
#include "ui/controls/list_ctrl_ex.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "pixels.h"

namespace velmira {
namespace {

using test::Colours;
using test::ColoursIn;

// The list is made four of these high, 96 pixels, so its lines fill the height and line r starts
// at y = r * 24.
constexpr int kRowHeight = 24;

// Four lines in one column filling a list 240 pixels wide, as the window sets it up.
struct StatusList {
    // The frame is switched off so that the viewport is the full 240 pixels wide, which the pixel
    // positions in the tests rely on.
    CListCtrlEx list;
    StatusList() {
        list.setFont(test::SharpFont());
        list.setFrameShape(QFrame::NoFrame);
        list.resize(240, 4 * kRowHeight);
        list.InsertColumn(0, QString(), 240);
        for (int r = 0; r < 4; ++r)
            list.InsertItem(r, QString());
        list.Init(kRowHeight);
        list.show();
    }
    // grab() renders the viewport at the moment of the call, so changes made just before show up
    // without waiting for a paint event.
    QImage Picture() { return list.viewport()->grab().toImage(); }
    // The inner cell of a bar on line `row` of a line on the window colour.
    static QRect Inner(int row) { return QRect(3, row * kRowHeight + 2, 234, kRowHeight - 4); }
};

TEST(CListCtrlEx, InitSetsRowHeightAndLineDefaults) {
    StatusList s;
    s.list.SetBarVisible(1, true);
    s.list.SetBarPercent(1, 70);
    s.list.SetBarColor(1, Qt::green);
    s.list.SetRowTextColor(1, Qt::blue);
    s.list.Init(30);

    EXPECT_EQ(s.list.RowHeight(), 30);
    EXPECT_EQ(s.list.rowHeight(3), 30);
    for (int row : {0, 1, 255}) {
        const LineState line = s.list.Line(row);
        EXPECT_EQ(line.rowText, QColor(200, 0, 0));
        EXPECT_EQ(line.bar, QColor(50, 50, 200));
        EXPECT_FALSE(line.barVisible);
        EXPECT_EQ(line.barPercent, 0);
    }
}

TEST(CListCtrlEx, StartsWithTheSystemColours) {
    CListCtrlEx list;
    const QPalette& pal = list.palette();
    EXPECT_EQ(list.TextColor(), pal.color(QPalette::Text));
    EXPECT_EQ(list.HighlightTextColor(), pal.color(QPalette::HighlightedText));
    EXPECT_EQ(list.HighlightBkColor(), pal.color(QPalette::Highlight));
    EXPECT_EQ(list.BarBackColor(), pal.color(QPalette::Button));
    EXPECT_EQ(list.Line(0).rowBk, pal.color(QPalette::Base));
}

TEST(CListCtrlEx, SetRowTextColorReturnsThePreviousAndInvalidMeansDefault) {
    CListCtrlEx list;
    EXPECT_EQ(list.SetRowTextColor(2, Qt::blue), QColor(200, 0, 0));
    EXPECT_EQ(list.SetRowTextColor(2, QColor()), QColor(Qt::blue));
    EXPECT_EQ(list.Line(2).rowText, list.TextColor());
    list.SetRowBkColor(2, Qt::yellow);
    list.SetRowBkColor(2, QColor());
    EXPECT_EQ(list.Line(2).rowBk, list.Colours().window);
}

TEST(CListCtrlEx, PaintsEachLineAtItsRowWithItsBar) {
    StatusList s;
    const QRgb window = s.list.Colours().window.rgb();
    s.list.SetItemText(1, 0, QStringLiteral("100 % - Done"));
    s.list.SetBarVisible(1, true);
    s.list.SetBarPercent(1, 100);
    s.list.SetItemText(2, 0, QStringLiteral("0 % - Start"));
    s.list.SetBarVisible(2, true);
    s.list.SetBarColor(2, QColor(0, 200, 0));
    s.list.SetRowBkColor(3, QColor(250, 10, 10));
    s.list.SetItemText(3, 0, QStringLiteral("Failed"));

    const QImage image = s.Picture();
    EXPECT_EQ(ColoursIn(image, QRect(0, 0, 240, kRowHeight)), Colours({window}));
    EXPECT_EQ(ColoursIn(image, StatusList::Inner(1)), Colours({qRgb(50, 50, 200), window}));
    EXPECT_EQ(ColoursIn(image, StatusList::Inner(2)),
              Colours({s.list.BarBackColor().rgb(), s.list.TextColor().rgb()}));
    // A line on its own colour leaves 2 pixels free at each end, where the window colour shows.
    // They are cut off here and the left one is checked separately below.
    const QRect line3(0, 3 * kRowHeight, 240, kRowHeight);
    EXPECT_EQ(ColoursIn(image, line3.adjusted(2, 0, -2, 0)),
              Colours({qRgb(250, 10, 10), qRgb(200, 0, 0)}));
    EXPECT_EQ(ColoursIn(image, QRect(0, 3 * kRowHeight, 2, kRowHeight)), Colours({window}));
}

// Without focus the selected line is painted like any other, in the default row text colour on the
// window colour. Either SetShowSelectionAlways or the focus brings the highlight colours, and both
// must give the same result.
TEST(CListCtrlEx, SelectedLineShowsOnlyWithFocusOrWhenAskedToAlways) {
    StatusList s;
    s.list.SetItemText(2, 0, QStringLiteral("Selected"));
    s.list.selectRow(2);
    ASSERT_FALSE(s.list.hasFocus());
    const QRect line2(0, 2 * kRowHeight, 240, kRowHeight);
    const QRgb window = s.list.Colours().window.rgb();

    EXPECT_EQ(ColoursIn(s.Picture(), line2), Colours({window, qRgb(200, 0, 0)}));
    const auto highlighted =
        Colours({s.list.HighlightBkColor().rgb(), s.list.HighlightTextColor().rgb()});
    s.list.SetShowSelectionAlways(true);
    EXPECT_EQ(ColoursIn(s.Picture(), line2), highlighted);

    // The option goes off again first, so that the last check can only pass through the focus. The
    // focus arrives once the window is active, hence the events processed before hasFocus() is
    // asked.
    s.list.SetShowSelectionAlways(false);
    s.list.activateWindow();
    s.list.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(s.list.hasFocus());
    EXPECT_EQ(ColoursIn(s.Picture(), line2), highlighted);
}

} // namespace
} // namespace velmira
