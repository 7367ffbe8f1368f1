#pragma once
// The status list: a list without header or scroll bars whose lines have a fixed height
// and may each be drawn as a progress bar (colour, percent) with their text over it.
// Lines keep their own text, background, text and bar colours; every line is painted by
// DrawLine. Rows 0..255 keep state; the window uses rows 0..3.

#include <QColor>
#include <QTableWidget>

#include <array>

#include "ui/controls/draw_line.h"

namespace velmira {

class CListCtrlEx : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kRowCount = 256;
    static constexpr QRgb kDefaultRowTextColor = qRgb(200, 0, 0);
    static constexpr QRgb kDefaultBarColor = qRgb(50, 50, 200);

    explicit CListCtrlEx(QWidget* parent = nullptr);

    // Line height in pixels; every row's text colour, bar colour, bar flag and percent
    // back to their defaults. The window passes (list height + 2) / 4.
    void Init(int rowHeight);

    // Returns the previous colour. An invalid colour means the system's default (window
    // text; for the background the window colour).
    QColor SetRowTextColor(int row, const QColor& colour);
    void SetRowBkColor(int row, const QColor& colour);
    void SetBarColor(int row, const QColor& colour);
    void SetBarVisible(int row, bool visible);
    void SetBarPercent(int row, int percent);

    int InsertColumn(int index, const QString& title, int width);
    // Adds a line with `text` in its first column; returns its index.
    int InsertItem(int row, const QString& text);
    void SetItemText(int row, int column, const QString& text);
    QString ItemText(int row, int column) const;

    // A selected line shows as selected while the list has the focus, or always with this.
    void SetShowSelectionAlways(bool always);

    int RowHeight() const { return rowHeight_; }
    const ListColours& Colours() const { return colours_; }
    QColor TextColor() const { return colours_.text; }
    QColor HighlightTextColor() const { return colours_.highlightText; }
    QColor HighlightBkColor() const { return colours_.highlightBk; }
    QColor BarBackColor() const { return colours_.barBack; }
    // Row state; rows outside 0..255 read as a default line.
    LineState Line(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool ValidRow(int row) const { return row >= 0 && row < kRowCount; }
    void RepaintRow(int row);
    bool IsLineSelected(int row) const;

    ListColours colours_;
    std::array<LineState, kRowCount> lines_;
    int rowHeight_ = 10;
    bool showSelectionAlways_ = false;
};

} // namespace velmira
