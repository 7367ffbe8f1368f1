// The status list's line painting, read back from real pixels.
#include "ui/controls/draw_line.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "pixels.h"

namespace velmira {
namespace {

using test::Colours;
using test::ColoursIn;

// The image is filled with this before painting, so a pixel that still has it was not painted by
// DrawLine. It differs from every other colour here, which lets a set of colours show which roles
// were painted.
constexpr QRgb kUntouched = qRgb(1, 2, 3);
constexpr QRgb kWindow = qRgb(255, 255, 255);
constexpr QRgb kText = qRgb(0, 160, 0);
constexpr QRgb kBarBack = qRgb(60, 60, 60);
constexpr QRgb kBar = qRgb(220, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 230);
constexpr QRgb kRowText = qRgb(200, 0, 200);
constexpr QRgb kHighlightBk = qRgb(250, 250, 0);
constexpr QRgb kHighlightText = qRgb(0, 250, 250);

// The colours go in by position: text, highlighted text, highlighted background, bar back, window.
// All are QColor, so a changed field order in ListColours would compile and swap them silently.
ListColours TestColours() {
    return ListColours{QColor(kText), QColor(kHighlightText), QColor(kHighlightBk),
                       QColor(kBarBack), QColor(kWindow)};
}

// The row text colour is set although a line with a bar must not use it: if it did, kRowText would
// turn up as an extra colour and the set comparison would fail.
LineState Bar(int percent, QRgb rowBk = kWindow) {
    return LineState{QColor(rowBk), QColor(kRowText), QColor(kBar), true, percent};
}

// The bar colour is given here too, so a bar painted in spite of barVisible being false would show
// as kBar.
LineState Plain(QRgb rowBk = kWindow) {
    return LineState{QColor(rowBk), QColor(kRowText), QColor(kBar), false, 0};
}

// Long enough to leave text pixels on both sides of a split in the middle of a 200 pixel line,
// which the tests of the two-coloured text need.
const QString kWideText = QStringLiteral("MMMMMMMMMMMMMM");

// The font must be set on the painter before DrawLine: antialiased text would blend pen and
// background into further colours, and the exact sets would no longer match.
QImage Paint(const LineState& line, bool selected, std::vector<LineColumn> columns,
             QSize size = QSize(200, 20)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(kUntouched);
    QPainter painter(&image);
    painter.setFont(test::SharpFont());
    DrawLine(painter, QRect(QPoint(0, 0), size), TestColours(), line, columns, selected);
    return image;
}

// One column as wide as the default 200 pixel image, so kInner and kColouredInner apply to it.
QImage Paint(const LineState& line, bool selected = false, const QString& text = kWideText) {
    return Paint(line, selected, {LineColumn{200, text}});
}

// A 200 x 20 line on the window colour: the bar's outline is (2, 1, 196, 18), its inner
// cell (3, 2, 194, 16). On any other colour everything moves 2 pixels in at each end.
const QRect kInner(3, 2, 194, 16);
const QRect kColouredInner(5, 2, 190, 16);

// The split is an x position, so it includes `left`: 1 % of 190 is 1.9, rounded to 2, and 5 + 2
// gives 7. Halves go up, as 50 % of 3 is 1.5 and gives 2. Dividing first in whole numbers would
// turn 33 / 100 into 0. Percentages outside 0 to 100 stop at the ends of the cell.
TEST(BarSplit, MultipliesThenDividesRoundingToNearest) {
    struct Case {
        int left, width, percent, split;
    } cases[] = {
        {0, 194, 50, 97}, {0, 3, 50, 2},    {0, 10, 33, 3},   {0, 10, 35, 4},
        {0, 10, 0, 0},    {0, 10, 100, 10}, {5, 190, 1, 7},   {3, 194, 99, 3 + 192},
        {0, 10, 150, 10}, {0, 10, -5, 0},   {0, 0, 50, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarSplit(c.left, c.width, c.percent), c.split)
            << c.left << " " << c.width << " " << c.percent;
}

TEST(DrawLine, EmptyBarHasBarBackAndTextInTextColour) {
    const QImage image = Paint(Bar(0));
    EXPECT_EQ(ColoursIn(image, kInner), Colours({kBarBack, kText}));
}

// The text over the bar takes the line's background, not a fixed colour. The second pass with
// kBlue proves it, since on a window-coloured line the two could not be told apart.
TEST(DrawLine, FullBarHasBarColourAndTextInLineBackground) {
    for (QRgb rowBk : {kWindow, kBlue}) {
        const QImage image = Paint(Bar(100, rowBk));
        const QRect inner = rowBk == kWindow ? kInner : kColouredInner;
        EXPECT_EQ(ColoursIn(image, inner), Colours({kBar, rowBk}));
    }
}

TEST(DrawLine, TextChangesColourWhereTheBarEnds) {
    const QImage image = Paint(Bar(50));
    // The inner cell starts at x = 3 and 50 % of its 194 pixels is 97, so the bar covers x = 3 to
    // 99 and the rest runs from 100 to 196. A letter lying across x = 100 is painted in both text
    // colours.
    const int split = 3 + 97;
    EXPECT_EQ(ColoursIn(image, QRect(3, 2, split - 3, 16)), Colours({kBar, kWindow}));
    EXPECT_EQ(ColoursIn(image, QRect(split, 2, 197 - split, 16)), Colours({kBarBack, kText}));
}

// The outline and margins take 6 pixels of a column's width, so a column of 11 leaves 5. The text
// is empty so that each part has a single colour.
TEST(DrawLine, SplitIsRoundedToNearest) {
    // Inner cell 5 pixels wide from x = 3: half of it is 2.5, so 3 pixels are filled.
    const QImage image = Paint(Bar(50), false, {LineColumn{11, QString()}}, QSize(11, 20));
    EXPECT_EQ(ColoursIn(image, QRect(3, 2, 3, 16)), Colours({kBar}));
    EXPECT_EQ(ColoursIn(image, QRect(6, 2, 2, 16)), Colours({kBarBack}));
}

// QRect's right() and bottom() are the last pixels inside, here 197 and 18, so each edge is a
// strip one pixel thick on the outline itself. Without text, nothing else can bring in another
// colour.
TEST(DrawLine, BarOutlineInTextColourAroundTheInnerCell) {
    const QImage image = Paint(Bar(30), false, QString());
    const QRect outline(2, 1, 196, 18);
    for (const QRect& edge :
         {QRect(outline.left(), outline.top(), outline.width(), 1),
          QRect(outline.left(), outline.bottom(), outline.width(), 1),
          QRect(outline.left(), outline.top(), 1, outline.height()),
          QRect(outline.right(), outline.top(), 1, outline.height())})
        EXPECT_EQ(ColoursIn(image, edge), Colours({kText})) << edge.x() << "," << edge.y();
    // Outside the outline the line's own background.
    EXPECT_EQ(ColoursIn(image, QRect(0, 0, 2, 20)), Colours({kWindow}));
    EXPECT_EQ(ColoursIn(image, QRect(0, 0, 200, 1)), Colours({kWindow}));
    EXPECT_EQ(ColoursIn(image, QRect(198, 0, 2, 20)), Colours({kWindow}));
}

// On the window colour the fill reaches x = 0 and 199. On another colour the outer 2 pixels at
// each end are left unpainted, so they still show kUntouched.
TEST(DrawLine, LineOnWindowColourFillsFullWidthOtherColoursKeepMargins) {
    const QImage window = Paint(Plain(kWindow));
    EXPECT_EQ(ColoursIn(window, QRect(0, 0, 1, 20)), Colours({kWindow}));
    EXPECT_EQ(ColoursIn(window, QRect(199, 0, 1, 20)), Colours({kWindow}));

    const QImage coloured = Paint(Bar(40, kBlue));
    EXPECT_EQ(ColoursIn(coloured, QRect(0, 0, 2, 20)), Colours({kUntouched}));
    EXPECT_EQ(ColoursIn(coloured, QRect(198, 0, 2, 20)), Colours({kUntouched}));
    EXPECT_EQ(ColoursIn(coloured, QRect(2, 0, 2, 20)), Colours({kBlue}));
    EXPECT_EQ(ColoursIn(coloured, QRect(196, 0, 2, 20)), Colours({kBlue}));
    // The bar sits inside the fill: outline at 4 and 195.
    EXPECT_EQ(ColoursIn(coloured, QRect(4, 1, 1, 18)), Colours({kText}));
    EXPECT_EQ(ColoursIn(coloured, QRect(195, 1, 1, 18)), Colours({kText}));
}

// Selection replaces both the row's background and its text colour when there is no bar. The area
// starts at 2 and is 196 wide to leave out the unpainted margins, which would add kUntouched.
TEST(DrawLine, LineWithoutBarShowsRowTextOrHighlightWhenSelected) {
    EXPECT_EQ(ColoursIn(Paint(Plain(kBlue)), QRect(2, 0, 196, 20)), Colours({kBlue, kRowText}));
    EXPECT_EQ(ColoursIn(Paint(Plain(kBlue), true), QRect(2, 0, 196, 20)),
              Colours({kHighlightBk, kHighlightText}));
}

// With a bar, selection changes three things: the fill around the outline becomes the highlight
// background, the text over the bar is in the text colour instead of the line's background, and
// the unfilled part shows the line's background instead of kBarBack.
TEST(DrawLine, SelectedBarRestHasLineBackgroundAndTextInTextColour) {
    const QImage image = Paint(Bar(50, kBlue), true);
    // Inner cell (5, 2, 190, 16): split at 5 + 95.
    EXPECT_EQ(ColoursIn(image, QRect(2, 0, 2, 20)), Colours({kHighlightBk}));
    EXPECT_EQ(ColoursIn(image, QRect(5, 2, 95, 16)), Colours({kBar, kText}));
    EXPECT_EQ(ColoursIn(image, QRect(100, 2, 95, 16)), Colours({kBlue, kText}));
}

// Each column keeps 2 pixels free at both ends, so the gap between the outlines is 4 wide, x = 78
// to 81. The second column starts at 80, which puts its inner cell at 83 with a width of 120 - 6 =
// 114.
TEST(DrawLine, ColumnsFollowEachOtherFromTheLeft) {
    const QImage image =
        Paint(Bar(0), false, {LineColumn{80, QString()}, LineColumn{120, QString()}});
    // First column's outline from 2 to 77, the second's from 82 to 197.
    EXPECT_EQ(ColoursIn(image, QRect(77, 1, 1, 18)), Colours({kText}));
    EXPECT_EQ(ColoursIn(image, QRect(78, 0, 4, 20)), Colours({kWindow}));
    EXPECT_EQ(ColoursIn(image, QRect(82, 1, 1, 18)), Colours({kText}));
    EXPECT_EQ(ColoursIn(image, QRect(83, 2, 114, 16)), Colours({kBarBack}));
}

} // namespace
} // namespace velmira
