/*
 * Shows a table view over a model of its own, which holds texts, image indexes, colours and one
 * number per line. CSummaryListCtrl checks positions and passes changes on; SummaryListModel
 * stores them and answers the view's queries by role. Text and image changes notify the view at
 * once, while colour changes stay silent until the next paint or a requested redraw. Columns
 * should exist before lines are added, since a line inserted without columns loses its text.
 */
#include "ui/controls/summary_list_ctrl.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <algorithm>

#include "ui/controls/image_strip.h"
#include "ui/controls/report_list.h"
#include "ui/controls/summary_cells.h"

namespace velmira {

namespace {

// text, image and the two colour vectors in data each hold one entry per column. InsertColumn and
// InsertLine keep these lengths equal to the column count, and data() indexes them without a check
// of its own.
struct SummaryLine {
    std::vector<QString> text;
    std::vector<int> image;
    SummaryRowData data;
};

struct SummaryColumn {
    QString title;
    Qt::Alignment format;
};

// Cells paint as the platform paints them, without a focus frame around single cells:
// the list selects whole lines.
class SummaryCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The option arrives const, so the focus flag is cleared in a copy.
        QStyleOptionViewItem o(option);
        o.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, o, index);
    }
};

} // namespace

class SummaryListModel : public QAbstractTableModel {
public:
    SummaryListModel(QObject* parent, QColor defaultText, QColor defaultBk)
        : QAbstractTableModel(parent), defaultText_(defaultText), defaultBk_(defaultBk) {}

    // A table has no child rows: a valid parent must report 0, or the model would look like a
    // tree.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(lines_.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const SummaryLine& line = lines_[static_cast<size_t>(index.row())];
        const auto c = static_cast<size_t>(index.column());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return line.text[c];
        case Qt::ForegroundRole:
            return line.data.CellTextColor[c];
        case Qt::BackgroundRole:
            return line.data.CellBkColor[c];
        case Qt::DecorationRole: {
            const int image = line.image[c];
            // An index without a picture shows nothing. This covers -1, the mark for no image, and
            // also lets cells carry indexes before the images are loaded.
            if (image >= 0 && image < static_cast<int>(images_.size()))
                return images_[static_cast<size_t>(image)];
            return {};
        }
        case Qt::TextAlignmentRole:
            // The column's format is combined with vertical centring here, so callers need to give
            // only the horizontal part.
            return QVariant::fromValue(columns_[c].format | Qt::AlignVCenter);
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < columnCount())
            return columns_[static_cast<size_t>(section)].title;
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    int InsertColumn(int index, const QString& title, Qt::Alignment format) {
        index = std::clamp(index, 0, columnCount());
        beginInsertColumns(QModelIndex(), index, index);
        columns_.insert(columns_.begin() + index, SummaryColumn{title, format});
        // Every line gets an empty cell at the same position, which keeps its vectors aligned with
        // columns_. This must happen before endInsertColumns, after which the view may query the
        // new column.
        for (SummaryLine& line : lines_) {
            line.text.insert(line.text.begin() + index, QString());
            line.image.insert(line.image.begin() + index, -1);
            line.data.CellTextColor.insert(line.data.CellTextColor.begin() + index, defaultText_);
            line.data.CellBkColor.insert(line.data.CellBkColor.begin() + index, defaultBk_);
        }
        endInsertColumns();
        return index;
    }

    int InsertLine(int row, const QString& text) {
        row = std::clamp(row, 0, rowCount());
        const auto n = columns_.size();
        SummaryLine line;
        line.text.assign(n, QString());
        line.image.assign(n, -1);
        // The first cell of a new line starts with image 0 and the others with none.
        if (n > 0) {
            line.text[0] = text;
            line.image[0] = 0;
        }
        line.data.CellTextColor.assign(n, defaultText_);
        line.data.CellBkColor.assign(n, defaultBk_);
        // The line is complete before the insertion is announced, so the view never reads a
        // half-filled one.
        beginInsertRows(QModelIndex(), row, row);
        lines_.insert(lines_.begin() + row, std::move(line));
        endInsertRows();
        return row;
    }

    void Clear() {
        // The reset makes the view drop its selection and current cell along with the lines; the
        // columns stay.
        beginResetModel();
        lines_.clear();
        endResetModel();
    }

    bool ValidCell(int row, int column) const {
        return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
    }
    // The pointer refers into lines_ and is valid only until lines are inserted or cleared.
    SummaryLine* Line(int row) {
        return row >= 0 && row < rowCount() ? &lines_[static_cast<size_t>(row)] : nullptr;
    }
    const SummaryLine* Line(int row) const {
        return row >= 0 && row < rowCount() ? &lines_[static_cast<size_t>(row)] : nullptr;
    }
    void CellChanged(int row, int column) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i);
    }

    // Colours change without a notice: the list shows them at its next paint, or at once
    // when the caller asks for a redraw.
    void SetColour(int row, int column, const QColor& colour, bool text) {
        const CellSpan span = GivenCells(row, column, rowCount(), columnCount());
        for (int r = span.firstRow; r < span.endRow; ++r) {
            SummaryRowData& d = lines_[static_cast<size_t>(r)].data;
            auto& cells = text ? d.CellTextColor : d.CellBkColor;
            for (int c = span.firstColumn; c < span.endColumn; ++c)
                cells[static_cast<size_t>(c)] = colour;
        }
    }

    void SetImages(std::vector<QPixmap> images) {
        images_ = std::move(images);
        // Without cells there are no valid corner indexes to report.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    const std::vector<QPixmap>& Images() const { return images_; }

private:
    QColor defaultText_;
    QColor defaultBk_;
    std::vector<SummaryColumn> columns_;
    std::vector<SummaryLine> lines_;
    std::vector<QPixmap> images_;
};

CSummaryListCtrl::CSummaryListCtrl(QWidget* parent) : QTableView(parent) {
    // The default colours must be read before the model is made, because the model keeps copies
    // for new cells.
    defaultText_ = palette().color(QPalette::Text);
    defaultBk_ = palette().color(QPalette::Base);
    // The view does not take ownership in setModel or setItemDelegate; having the list as parent
    // is what gets the model and the delegate deleted.
    model_ = new SummaryListModel(this, defaultText_, defaultBk_);
    setModel(model_);
    setItemDelegate(new SummaryCellDelegate(this));

    MakeFixedReportList(*this);
    setIconSize(QSize(kSmallImageWidth, kSmallImageWidth));
}

CSummaryListCtrl::~CSummaryListCtrl() = default;

int CSummaryListCtrl::InsertColumn(int index, const QString& title, Qt::Alignment format,
                                   int width) {
    const int at = model_->InsertColumn(index, title, format);
    // The width goes to the index the model returned, which differs from the requested one when
    // that was out of range.
    setColumnWidth(at, width);
    return at;
}

int CSummaryListCtrl::InsertItem(int row, const QString& text) {
    return model_->InsertLine(row, text);
}

void CSummaryListCtrl::SetItemText(int row, int column, const QString& text) {
    if (!model_->ValidCell(row, column))
        return;
    QString& cell = model_->Line(row)->text[static_cast<size_t>(column)];
    // An unchanged text sends no notice, so callers can write the same value repeatedly without
    // causing repaints.
    if (cell == text)
        return;
    cell = text;
    model_->CellChanged(row, column);
}

QString CSummaryListCtrl::ItemText(int row, int column) const {
    if (!model_->ValidCell(row, column))
        return {};
    return model_->Line(row)->text[static_cast<size_t>(column)];
}

void CSummaryListCtrl::SetItemImage(int row, int column, int image) {
    if (!model_->ValidCell(row, column))
        return;
    int& cell = model_->Line(row)->image[static_cast<size_t>(column)];
    if (cell == image)
        return;
    cell = image;
    model_->CellChanged(row, column);
}

int CSummaryListCtrl::ItemImage(int row, int column) const {
    if (!model_->ValidCell(row, column))
        return -1;
    return model_->Line(row)->image[static_cast<size_t>(column)];
}

void CSummaryListCtrl::SetItemData(int row, uint32_t value) {
    // The number is never displayed, so no notice is sent. An unknown row is ignored, and ItemData
    // reads it as 0, the same as a stored 0.
    if (SummaryLine* line = model_->Line(row))
        line->data.userValue = value;
}

uint32_t CSummaryListCtrl::ItemData(int row) const {
    const SummaryLine* line = model_->Line(row);
    return line == nullptr ? 0 : line->data.userValue;
}

// Every image has the strip's height, so the last one read serves for the icon size. A strip that
// yields no image still replaces the old images, sets the icon size back to 16 x 16 and returns
// false.
bool CSummaryListCtrl::SetImageList(const QImage& strip, const QColor& mask) {
    std::vector<QPixmap> pixmaps;
    int height = kSmallImageWidth;
    for (const QImage& image : CutImageStrip(strip, kSmallImageWidth, mask)) {
        pixmaps.push_back(QPixmap::fromImage(image));
        height = image.height();
    }
    const bool any = !pixmaps.empty();
    model_->SetImages(std::move(pixmaps));
    setIconSize(QSize(kSmallImageWidth, height));
    return any;
}

bool CSummaryListCtrl::SetImageList(const QString& bitmapFile, const QColor& mask) {
    return SetImageList(QImage(bitmapFile), mask);
}

const std::vector<QPixmap>& CSummaryListCtrl::Images() const { return model_->Images(); }

void CSummaryListCtrl::DeleteAllItems() {
    // The previous setting is put back rather than true, so a caller that has switched updates off
    // around several calls keeps them off.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    model_->Clear();
    setUpdatesEnabled(updates);
}

// An invalid colour stands for the default text colour. With redraw, repaint() paints before the
// call returns; a caller changing many cells can pass false until the last one.
void CSummaryListCtrl::SetCellTextColor(int row, int column, const QColor& colour,
                                        bool redraw) {
    model_->SetColour(row, column, colour.isValid() ? colour : defaultText_, true);
    if (redraw)
        viewport()->repaint();
}

void CSummaryListCtrl::SetCellBkColor(int row, int column, const QColor& colour, bool redraw) {
    model_->SetColour(row, column, colour.isValid() ? colour : defaultBk_, false);
    if (redraw)
        viewport()->repaint();
}

QColor CSummaryListCtrl::CellTextColor(int row, int column) const {
    if (!model_->ValidCell(row, column))
        return {};
    return model_->Line(row)->data.CellTextColor[static_cast<size_t>(column)];
}

QColor CSummaryListCtrl::CellBkColor(int row, int column) const {
    if (!model_->ValidCell(row, column))
        return {};
    return model_->Line(row)->data.CellBkColor[static_cast<size_t>(column)];
}

int CSummaryListCtrl::ItemCount() const { return model_->rowCount(); }
int CSummaryListCtrl::ColumnCount() const { return model_->columnCount(); }

void CSummaryListCtrl::SetRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(std::max(1, height));
    // The default size covers lines added later; the loop sets those already there. Heights below
    // 1 become 1.
    for (int r = 0; r < model_->rowCount(); ++r)
        setRowHeight(r, std::max(1, height));
}

void CSummaryListCtrl::keyPressEvent(QKeyEvent* event) {
    // Space is consumed here, since the base view would use it to select the current line.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace velmira
