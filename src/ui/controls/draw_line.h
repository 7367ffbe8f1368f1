#pragma once
// How the status list paints one line: its background (a coloured line keeps a margin),
// then per column either a progress bar whose text changes colour where the bar ends,
// or plain text. The geometry is pure; DrawLine paints it.

#include <QColor>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

namespace velmira {

// The list's own colours, taken from the system palette when the list is made.
struct ListColours {
    QColor text;           // text over the part of a bar the bar does not cover
    QColor highlightText;  // text of a selected line without bar
    QColor highlightBk;    // background of a selected line
    QColor barBack;        // the part of a bar that is not filled
    QColor window;         // the system window colour: a line on it has no margin
};

// What one line shows.
struct LineState {
    QColor rowBk;     // line background
    QColor rowText;   // text of a line without bar
    QColor bar;       // fill of the bar
    bool barVisible = false;
    int barPercent = 0;  // 0..100
};

struct LineColumn {
    int width = 0;
    QString text;
};

// Margin left at both ends of a line whose background is not the window colour.
inline constexpr int kColouredLineMargin = 2;

// The x where the filled part of a bar ends: left + percent x width / 100, rounded to
// nearest. A percent outside 0..100 counts as the nearer bound.
int BarSplit(int left, int width, int percent);

// The part of the line's bounds that the line fills.
QRect LineFillRect(const QRect& bounds, const QColor& rowBk, const QColor& window);

// A bar in column cell `cell`: its outline, the inner cell inside it, and the inner
// cell split into the filled part and the rest.
struct BarRects {
    QRect outline;
    QRect inner;
    QRect filled;
    QRect rest;
};
BarRects BarGeometry(const QRect& cell, int percent);

// The column cells of a line: each starts where the previous one ends, from the left of
// `fill`, and is cut off at its right.
std::vector<QRect> ColumnCells(const QRect& fill, const std::vector<int>& widths);

// Paints line `bounds` with its columns; text is centred on one line in the painter's font.
void DrawLine(QPainter& painter, const QRect& bounds, const ListColours& colours,
              const LineState& line, const std::vector<LineColumn>& columns, bool selected);

} // namespace velmira
