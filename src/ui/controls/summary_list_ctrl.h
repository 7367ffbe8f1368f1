#pragma once
// The summary list: a report list with a text and an optional small image per cell, and a
// text and background colour per cell. Each line keeps a record with its user value and
// its cell colours; images come from a strip of 16-pixel images with a mask colour.
// Clicks get the list's usual handling (clicked, doubleClicked, context menu); the
// space bar does nothing while the list has the focus.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTableView>

#include <cstdint>
#include <vector>

namespace velmira {

struct SummaryRowData {
    uint32_t userValue = 0;
    std::vector<QColor> CellTextColor;  // one per column
    std::vector<QColor> CellBkColor;    // one per column
};

class SummaryListModel;

class CSummaryListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CSummaryListCtrl(QWidget* parent = nullptr);
    ~CSummaryListCtrl() override;

    int InsertColumn(int index, const QString& title, Qt::Alignment format, int width);
    // A new line with `text` in its first column, default colours, image 0 in the first
    // column and user value 0; returns its index.
    int InsertItem(int row, const QString& text);
    void SetItemText(int row, int column, const QString& text);
    QString ItemText(int row, int column) const;
    // An index outside the image list shows no image.
    void SetItemImage(int row, int column, int image);
    int ItemImage(int row, int column) const;
    void SetItemData(int row, uint32_t value);
    uint32_t ItemData(int row) const;

    // The small images, cut from `strip` in images 16 pixels wide; pixels of `mask` are
    // transparent. False (and no images) when the strip holds no whole image.
    bool SetImageList(const QImage& strip, const QColor& mask);
    bool SetImageList(const QString& bitmapFile, const QColor& mask);
    const std::vector<QPixmap>& Images() const;

    // Deletes every line and its record, with window updates held back meanwhile.
    void DeleteAllItems();

    // Row and column select cells as GivenCells tells; an invalid colour is the default
    // (window text, window). With redraw the whole list is repainted at once.
    void SetCellTextColor(int row, int column, const QColor& colour, bool redraw);
    void SetCellBkColor(int row, int column, const QColor& colour, bool redraw);
    QColor CellTextColor(int row, int column) const;
    QColor CellBkColor(int row, int column) const;

    int ItemCount() const;
    int ColumnCount() const;
    void SetRowHeight(int height);

    QColor DefaultTextColor() const { return defaultText_; }
    QColor DefaultBkColor() const { return defaultBk_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SummaryListModel* model_;
    QColor defaultText_;
    QColor defaultBk_;
};

} // namespace velmira
