/*
 * Keeps a drawing state for each row number in lines_, apart from the texts, which live in the
 * table's items. The setters change one entry and call RepaintRow, which invalidates that row's
 * strip. paintEvent then combines column widths, texts and state and hands each visible row to
 * DrawLine, so the table's own cell painting is not used. Focus changes repaint the whole viewport
 * because IsLineSelected depends on the focus.
 */
#include "ui/controls/list_ctrl_ex.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "ui/controls/report_list.h"

namespace velmira {

// The palette is read once, here, so a later palette change does not reach colours_. The row
// backgrounds are set here because Init leaves them alone.
CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableWidget(parent) {
    const QPalette& pal = palette();
    colours_.text = pal.color(QPalette::Text);
    colours_.window = pal.color(QPalette::Base);
    colours_.highlightText = pal.color(QPalette::HighlightedText);
    colours_.highlightBk = pal.color(QPalette::Highlight);
    colours_.barBack = pal.color(QPalette::Button);
    for (LineState& line : lines_) {
        line.rowBk = colours_.window;
        line.rowText = QColor(kDefaultRowTextColor);
        line.bar = QColor(kDefaultBarColor);
    }

    MakeFixedReportList(*this);
    Init(rowHeight_);
}

void CListCtrlEx::Init(int rowHeight) {
    // A height below 1 becomes 1, so a small or negative result of the caller's division still
    // gives visible lines.
    rowHeight_ = std::max(1, rowHeight);
    for (LineState& line : lines_) {
        line.rowText = QColor(kDefaultRowTextColor);
        line.bar = QColor(kDefaultBarColor);
        line.barVisible = false;
        line.barPercent = 0;
    }
    verticalHeader()->setDefaultSectionSize(rowHeight_);
    // The default size serves rows to come; rows already present get the new height one by one, as
    // InsertItem sets a height on each row.
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, rowHeight_);
    viewport()->update();
}

// The row is checked against the 256 state entries, not against rowCount(), so a line can be
// coloured before it is inserted; RepaintRow ignores rows that do not exist yet. A row outside the
// state returns an invalid colour, which passed back in would mean the default.
QColor CListCtrlEx::SetRowTextColor(int row, const QColor& colour) {
    if (!ValidRow(row))
        return QColor();
    const QColor previous = lines_[row].rowText;
    lines_[row].rowText = colour.isValid() ? colour : colours_.text;
    RepaintRow(row);
    return previous;
}

void CListCtrlEx::SetRowBkColor(int row, const QColor& colour) {
    if (!ValidRow(row))
        return;
    lines_[row].rowBk = colour.isValid() ? colour : colours_.window;
    RepaintRow(row);
}

void CListCtrlEx::SetBarColor(int row, const QColor& colour) {
    if (!ValidRow(row))
        return;
    lines_[row].bar = colour;
    RepaintRow(row);
}

void CListCtrlEx::SetBarVisible(int row, bool visible) {
    if (!ValidRow(row))
        return;
    lines_[row].barVisible = visible;
    RepaintRow(row);
}

void CListCtrlEx::SetBarPercent(int row, int percent) {
    if (!ValidRow(row))
        return;
    // Stored within 0..100, so Line() reports the clamped value: 130 reads back as 100.
    lines_[row].barPercent = std::clamp(percent, 0, 100);
    RepaintRow(row);
}

int CListCtrlEx::InsertColumn(int index, const QString& title, int width) {
    // Out-of-range positions go to the nearer end: -1 inserts in front, and 9 in a list of two
    // columns appends at 2. The caller gets the index actually used.
    index = std::clamp(index, 0, columnCount());
    insertColumn(index);
    setHorizontalHeaderItem(index, new QTableWidgetItem(title));
    setColumnWidth(index, width);
    return index;
}

int CListCtrlEx::InsertItem(int row, const QString& text) {
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    setRowHeight(row, rowHeight_);
    // Without a column there is no cell to hold the text, so it is dropped.
    if (columnCount() > 0)
        SetItemText(row, 0, text);
    return row;
}

void CListCtrlEx::SetItemText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    QTableWidgetItem* it = item(row, column);
    // A cell has no item until its first text. The table takes ownership of the new item, whose
    // flags leave out editing.
    if (it == nullptr) {
        it = new QTableWidgetItem(text);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, it);
    } else if (it->text() != text) {
        it->setText(text);
    }
    RepaintRow(row);
}

QString CListCtrlEx::ItemText(int row, int column) const {
    // item() gives null for a cell without an item and for a position outside the table; both read
    // as empty text.
    const QTableWidgetItem* it = item(row, column);
    return it == nullptr ? QString() : it->text();
}

void CListCtrlEx::SetShowSelectionAlways(bool always) {
    showSelectionAlways_ = always;
    viewport()->update();
}

LineState CListCtrlEx::Line(int row) const {
    if (!ValidRow(row)) {
        LineState line;
        line.rowBk = colours_.window;
        line.rowText = QColor(kDefaultRowTextColor);
        line.bar = QColor(kDefaultBarColor);
        return line;
    }
    return lines_[row];
}

void CListCtrlEx::RepaintRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // Only this row's strip is invalidated, over the full viewport width, so frequent percent
    // changes do not redraw the other lines.
    viewport()->update(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
}

bool CListCtrlEx::IsLineSelected(int row) const {
    const QItemSelectionModel* sel = selectionModel();
    if (sel == nullptr || !sel->isRowSelected(row, QModelIndex()))
        return false;
    return hasFocus() || showSelectionAlways_;
}

// Whether a selected line shows as selected depends on the focus.
void CListCtrlEx::focusInEvent(QFocusEvent* event) {
    QTableWidget::focusInEvent(event);
    viewport()->update();
}

void CListCtrlEx::focusOutEvent(QFocusEvent* event) {
    QTableWidget::focusOutEvent(event);
    viewport()->update();
}

void CListCtrlEx::paintEvent(QPaintEvent* event) {
    // The table is a scroll area, so its contents must be painted on the viewport and not on the
    // widget itself.
    QPainter painter(viewport());
    painter.fillRect(event->rect(), colours_.window);
    painter.setFont(font());

    std::vector<LineColumn> columns(static_cast<size_t>(columnCount()));
    int lineWidth = 0;
    for (int c = 0; c < columnCount(); ++c)
        lineWidth += columnWidth(c);
    // Taking the position of column 0 instead of 0 keeps the lines in step with horizontal
    // scrolling.
    const int left = columnCount() > 0 ? columnViewportPosition(0) : 0;

    for (int r = 0; r < rowCount(); ++r) {
        const QRect bounds(left, rowViewportPosition(r), lineWidth, rowHeight(r));
        // Rows outside the area to repaint are skipped before their texts are fetched.
        if (!bounds.intersects(event->rect()))
            continue;
        for (int c = 0; c < columnCount(); ++c)
            columns[static_cast<size_t>(c)] = LineColumn{columnWidth(c), ItemText(r, c)};
        // Line() returns a default state for rows from 256 on, so these still paint, without a
        // bar.
        DrawLine(painter, bounds, colours_, Line(r), columns, IsLineSelected(r));
    }
}

} // namespace velmira
