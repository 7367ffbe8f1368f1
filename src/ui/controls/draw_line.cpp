/*
 * Computes the rectangles of one list line and then paints them. DrawLine takes the area to fill
 * from LineFillRect, cuts it into cells with ColumnCells and, for a line with a bar, divides the
 * cell through BarGeometry, whose boundary comes from BarSplit. The geometry functions need no
 * painter and keep no state, so the same input gives the same rectangles. Text is drawn in the
 * font the caller has set on the painter.
 */
#include "ui/controls/draw_line.h"

#include <QPainter>

#include <algorithm>

namespace velmira {

namespace {

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextSingleLine;

// The rectangle from x = left to x = right (exclusive) at the height of `r`.
QRect Span(const QRect& r, int left, int right) {
    return QRect(left, r.top(), std::max(0, right - left), r.height());
}

int RightEdge(const QRect& r) { return r.x() + r.width(); }

// The text is laid out in textRect but shows only inside clip. Two calls with the same textRect
// and adjoining clips therefore draw one continuous text in two colours. IntersectClip keeps a
// clip the painter already has, and save/restore undoes both the clip and the pen.
void DrawClippedText(QPainter& painter, const QRect& textRect, const QRect& clip,
                     const QColor& colour, const QString& text) {
    if (clip.isEmpty())
        return;
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    painter.setPen(colour);
    painter.drawText(textRect, kTextFlags, text);
    painter.restore();
}

} // namespace

int BarSplit(int left, int width, int percent) {
    const int p = std::clamp(percent, 0, 100);
    const int w = std::max(0, width);
    // Adding 50 before the integer division rounds to nearest: width 33 at 50 percent gives (1650
    // + 50) / 100 = 17.
    return left + (p * w + 50) / 100;
}

QRect LineFillRect(const QRect& bounds, const QColor& rowBk, const QColor& window) {
    // rgb() leaves alpha out, so colours that differ only in transparency count as equal.
    if (rowBk.rgb() == window.rgb())
        return bounds;
    return bounds.adjusted(kColouredLineMargin, 0, -kColouredLineMargin, 0);
}

BarRects BarGeometry(const QRect& cell, int percent) {
    BarRects bar;
    // A 50 x 20 cell at (0, 0) has a 46 x 18 outline at (2, 1) and a 44 x 16 inner cell at (3, 2).
    // At 50 percent the split is x = 25, which leaves 22 pixels on each side.
    bar.outline = cell.adjusted(2, 1, -2, -1);
    bar.inner = bar.outline.adjusted(1, 1, -1, -1);
    const int split = BarSplit(bar.inner.x(), bar.inner.width(), percent);
    bar.filled = Span(bar.inner, bar.inner.x(), split);
    bar.rest = Span(bar.inner, split, RightEdge(bar.inner));
    return bar;
}

std::vector<QRect> ColumnCells(const QRect& fill, const std::vector<int>& widths) {
    std::vector<QRect> cells;
    cells.reserve(widths.size());
    int x = fill.x();
    for (int w : widths) {
        // x advances by the full width even past the right edge, so later cells come out empty but
        // still hold their place in the result. With a fill from 0 to 100 and widths 60, 60, 20
        // the cells are 60, 40 and 0 wide.
        const int right = std::min(x + std::max(0, w), RightEdge(fill));
        cells.push_back(Span(fill, std::min(x, right), right));
        x += std::max(0, w);
    }
    return cells;
}

void DrawLine(QPainter& painter, const QRect& bounds, const ListColours& colours,
              const LineState& line, const std::vector<LineColumn>& columns, bool selected) {
    const QRect fill = LineFillRect(bounds, line.rowBk, colours.window);
    painter.fillRect(fill, selected ? colours.highlightBk : line.rowBk);

    std::vector<int> widths;
    widths.reserve(columns.size());
    for (const LineColumn& c : columns)
        widths.push_back(c.width);
    const std::vector<QRect> cells = ColumnCells(fill, widths);

    for (size_t i = 0; i < columns.size(); ++i) {
        const QRect& cell = cells[i];
        const QString& text = columns[i].text;
        if (cell.isEmpty())
            continue;
        if (!line.barVisible) {
            DrawClippedText(painter, cell, cell, selected ? colours.highlightText : line.rowText,
                            text);
            continue;
        }
        const BarRects bar = BarGeometry(cell, line.barPercent);
        if (bar.outline.width() > 0 && bar.outline.height() > 0) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(colours.text, 0));
            painter.setBrush(Qt::NoBrush);
            // A stroked QRect covers one pixel more than its size on the right and bottom.
            painter.drawRect(bar.outline.adjusted(0, 0, -1, -1));
            painter.restore();
        }
        if (bar.inner.isEmpty())
            continue;
        painter.fillRect(bar.filled, line.bar);
        // On a selected line the unfilled part takes the line's background and the text has one
        // colour; otherwise the text is drawn once per part, each pass clipped to its side of the
        // split.
        if (selected) {
            painter.fillRect(bar.rest, line.rowBk);
            DrawClippedText(painter, bar.inner, bar.inner, colours.text, text);
        } else {
            painter.fillRect(bar.rest, colours.barBack);
            DrawClippedText(painter, bar.inner, bar.filled, line.rowBk, text);
            DrawClippedText(painter, bar.inner, bar.rest, colours.text, text);
        }
    }
}

} // namespace velmira
