// The summary list: which cells a colour change reaches, the records kept per line,
// the image strip's mask and what a paint shows.
#include "ui/controls/summary_list_ctrl.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include "pixels.h"
#include "ui/controls/image_strip.h"
#include "ui/controls/summary_cells.h"

namespace velmira {
namespace {

using test::Colours;
using test::ColoursIn;

// The spans are half open: firstRow 1 with endRow 2 is row 1 alone. An index outside the 4 rows or
// 2 columns counts as not given, just like -1, so {7, 2} reaches every cell and not none.
TEST(GivenCells, RowAndColumnAreGivenOnlyInsideTheList) {
    struct Case {
        int row, column;
        CellSpan span;
    } cases[] = {
        {1, 0, {1, 2, 0, 1}},   // that cell
        {2, 5, {2, 3, 0, 2}},   // column not given: the whole row
        {-1, 1, {0, 4, 1, 2}},  // row not given: that column of every row
        {4, 1, {0, 4, 1, 2}},   // a row past the last is not given
        {-1, -1, {0, 4, 0, 2}}, // neither: every cell
        {7, 2, {0, 4, 0, 2}},
    };
    // std::tie compares all four bounds at once, and the printed row and column tell which case
    // failed.
    for (const Case& c : cases) {
        const CellSpan s = GivenCells(c.row, c.column, 4, 2);
        EXPECT_EQ(std::tie(s.firstRow, s.endRow, s.firstColumn, s.endColumn),
                  std::tie(c.span.firstRow, c.span.endRow, c.span.firstColumn, c.span.endColumn))
            << c.row << "," << c.column;
    }
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    // To be installed on the viewport, since that is the widget an item view paints its cells on.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints itself while it is being counted.
        return false;
    }
};

// Four lines in two columns, as each of the window's summary lists.
struct SummaryList {
    // The columns add up to the width, 52 + 148 = 200, and the four rows of 22 to the height, so
    // every cell is in view.
    CSummaryListCtrl list;
    SummaryList() {
        list.setFont(test::SharpFont());
        list.setFrameShape(QFrame::NoFrame);
        list.resize(200, 4 * 22);
        list.InsertColumn(0, QStringLiteral("Drive"), Qt::AlignLeft, 52);
        list.InsertColumn(1, QStringLiteral("Flash"), Qt::AlignLeft, 148);
        for (int r = 0; r < 4; ++r)
            list.InsertItem(r, QString());
        list.SetRowHeight(22);
        list.show();
        // Gets the first paints done before a test installs its counter. Otherwise they would be
        // counted as redraws, and the test that expects none would fail.
        QApplication::processEvents();
    }
    QImage Picture() { return list.viewport()->grab().toImage(); }
    // In viewport coordinates, the same as those of Picture(), so a cell's rectangle can be used
    // on the image directly.
    QRect Cell(int row, int column) { return list.visualRect(list.model()->index(row, column)); }
};

// No events are processed between the call and the count, so the redraw must happen inside
// SetCellTextColor. A paint that was only scheduled would leave the count at 0.
TEST(CSummaryListCtrl, ColumnOfEveryLineAndRedrawAtOnce) {
    SummaryList s;
    PaintCounter counter;
    s.list.viewport()->installEventFilter(&counter);

    s.list.SetCellTextColor(-1, 1, QColor(200, 0, 0), true);
    EXPECT_GE(counter.paints, 1);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(s.list.CellTextColor(r, 1), QColor(200, 0, 0));
        EXPECT_EQ(s.list.CellTextColor(r, 0), s.list.DefaultTextColor());
    }
}

// Events are processed before counting, so that a paint merely scheduled by the two calls would be
// noticed as well. Column 5 lies past the two columns and therefore stands for all of row 2.
TEST(CSummaryListCtrl, ColumnPastTheLastColoursTheWholeRowWithoutRedraw) {
    SummaryList s;
    PaintCounter counter;
    s.list.viewport()->installEventFilter(&counter);

    s.list.SetCellTextColor(2, 5, QColor(0, 150, 0), false);
    s.list.SetCellBkColor(2, 5, QColor(0, 0, 150), false);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(s.list.CellTextColor(r, c),
                      r == 2 ? QColor(0, 150, 0) : s.list.DefaultTextColor());
            EXPECT_EQ(s.list.CellBkColor(r, c),
                      r == 2 ? QColor(0, 0, 150) : s.list.DefaultBkColor());
        }
    }
}

// The cell gets colours of its own first, so that the invalid ones have something to undo.
TEST(CSummaryListCtrl, InvalidColourRestoresTheSystemColours) {
    SummaryList s;
    s.list.SetCellBkColor(1, 1, QColor(250, 10, 10), false);
    s.list.SetCellTextColor(1, 1, QColor(250, 10, 10), false);
    s.list.SetCellBkColor(1, 1, QColor(), true);
    s.list.SetCellTextColor(1, 1, QColor(), true);
    EXPECT_EQ(s.list.CellBkColor(1, 1), s.list.palette().color(QPalette::Base));
    EXPECT_EQ(s.list.CellTextColor(1, 1), s.list.palette().color(QPalette::Text));
}

// Colours and texts belong to a line's column and move with it, while the item data belongs to the
// whole line and stays. The new column in front starts with the default colours.
TEST(CSummaryListCtrl, RecordsFollowLinesAndColumns) {
    CSummaryListCtrl list;
    list.InsertColumn(0, QString(), Qt::AlignLeft, 52);
    list.InsertItem(0, QStringLiteral(" E:"));
    list.SetItemData(0, 77);
    list.SetCellBkColor(0, 0, Qt::green, false);
    // A column inserted in front moves the line's colours with their column.
    list.InsertColumn(0, QString(), Qt::AlignLeft, 30);
    EXPECT_EQ(list.CellBkColor(0, 0), list.DefaultBkColor());
    EXPECT_EQ(list.CellBkColor(0, 1), QColor(Qt::green));
    EXPECT_EQ(list.ItemText(0, 1), QStringLiteral(" E:"));
    EXPECT_EQ(list.ItemData(0), 77u);

    list.DeleteAllItems();
    EXPECT_EQ(list.ItemCount(), 0);
    EXPECT_EQ(list.InsertItem(0, QStringLiteral("x")), 0);
    EXPECT_EQ(list.ItemData(0), 0u);
    EXPECT_EQ(list.CellBkColor(0, 1), list.DefaultBkColor());
    EXPECT_EQ(list.ItemImage(0, 0), 0);
    EXPECT_EQ(list.ItemImage(0, 1), -1);
}

// Text colour and background are kept separately: the whole row gets the green text, but only cell
// (1, 1) the yellow background. Cell (2, 1) has no text and so shows its background alone.
TEST(CSummaryListCtrl, PaintsEachCellInItsOwnColours) {
    SummaryList s;
    s.list.SetItemText(1, 0, QStringLiteral(" F:"));
    s.list.SetItemText(1, 1, QStringLiteral("Samsung 1Gb 2K-SLC"));
    s.list.SetCellTextColor(1, -1, QColor(0, 150, 0), false);
    s.list.SetCellBkColor(1, 1, QColor(255, 255, 0), true);

    const QImage image = s.Picture();
    EXPECT_EQ(ColoursIn(image, s.Cell(1, 1)), Colours({qRgb(255, 255, 0), qRgb(0, 150, 0)}));
    EXPECT_EQ(ColoursIn(image, s.Cell(1, 0)),
              Colours({s.list.DefaultBkColor().rgb(), qRgb(0, 150, 0)}));
    EXPECT_EQ(ColoursIn(image, s.Cell(2, 1)), Colours({s.list.DefaultBkColor().rgb()}));
}

// A strip of three 16 x 16 images: 0 all magenta, 1 magenta left half and blue right
// half, 2 red; and 8 pixels of a fourth that is not whole.
QImage TestStrip() {
    QImage strip(56, 16, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 255));
    for (int y = 0; y < 16; ++y) {
        for (int x = 24; x < 32; ++x)
            strip.setPixel(x, y, qRgb(0, 0, 255));
        for (int x = 32; x < 48; ++x)
            strip.setPixel(x, y, qRgb(255, 0, 0));
    }
    return strip;
}

// The strip is 56 pixels wide, 3 * 16 + 8, and the last 8 are dropped. By the same rule a strip of
// 10 pixels gives no image at all.
TEST(ImageStrip, CutsWholeImagesAndMakesTheMaskColourTransparent) {
    const std::vector<QImage> images = CutImageStrip(TestStrip(), 16, QColor(255, 0, 255));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(qAlpha(images[0].pixel(5, 5)), 0);
    // Pixels 7 and 8 of image 1 lie on either side of the colour change, at x = 23 and 24 of the
    // strip. The comparison with qRgb includes the alpha, so unmasked pixels must stay fully
    // opaque.
    EXPECT_EQ(qAlpha(images[1].pixel(7, 3)), 0);
    EXPECT_EQ(images[1].pixel(8, 3), qRgb(0, 0, 255));
    EXPECT_EQ(images[2].pixel(15, 15), qRgb(255, 0, 0));
    EXPECT_TRUE(CutImageStrip(QImage(10, 16, QImage::Format_RGB32), 16, Qt::black).empty());
}

// Magenta must not appear in any cell: where the mask applies, the cell's green shows instead.
// Image 9 is past the three in the strip, so its cell is painted as background only.
TEST(CSummaryListCtrl, ImagesShowTheCellBackgroundThroughTheMask) {
    SummaryList s;
    ASSERT_TRUE(s.list.SetImageList(TestStrip(), QColor(255, 0, 255)));
    EXPECT_EQ(s.list.Images().size(), 3u);
    s.list.SetItemImage(0, 0, 1);
    s.list.SetItemImage(0, 1, 2);
    s.list.SetItemImage(1, 0, 9);  // no such image
    // Neither row nor column is given, so every cell gets this background.
    s.list.SetCellBkColor(-1, -1, QColor(0, 200, 0), true);

    const QImage image = s.Picture();
    EXPECT_EQ(ColoursIn(image, s.Cell(0, 0)), Colours({qRgb(0, 200, 0), qRgb(0, 0, 255)}));
    EXPECT_EQ(ColoursIn(image, s.Cell(0, 1)), Colours({qRgb(0, 200, 0), qRgb(255, 0, 0)}));
    EXPECT_EQ(ColoursIn(image, s.Cell(1, 0)), Colours({qRgb(0, 200, 0)}));
}

TEST(CSummaryListCtrl, SpaceBarDoesNothing) {
    SummaryList s;
    s.list.selectionModel()->setCurrentIndex(s.list.model()->index(2, 0),
                                             QItemSelectionModel::NoUpdate);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&s.list, &space);
    EXPECT_FALSE(s.list.selectionModel()->isRowSelected(2, QModelIndex()));

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&s.list, &down);
    EXPECT_TRUE(s.list.selectionModel()->isRowSelected(3, QModelIndex()));
}

} // namespace
} // namespace velmira
