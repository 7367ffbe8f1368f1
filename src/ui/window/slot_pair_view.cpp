#include "ui/window/slot_pair_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "ui/window/qt_text.h"
#include "ui/window/station_images.h"

namespace velmira::ui {

namespace {

constexpr int kLetterColumnWidth = 52;

enum Role { kBarVisible = Qt::UserRole + 1, kBarColour, kBarPercent };

// A status line with its bar: the filled part in the bar colour, the text over it,
// white where the bar is and in the text colour beyond it.
class StatusLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QColor background = index.data(Qt::BackgroundRole).value<QColor>();
        const QColor text = index.data(Qt::ForegroundRole).value<QColor>();
        const QString line = index.data(Qt::DisplayRole).toString();
        QRect r = option.rect;
        if (background != Qc(colours::kWindow))
            r.adjust(2, 0, -2, 0);
        p->fillRect(r, background);
        if (!index.data(kBarVisible).toBool()) {
            p->setPen(text);
            p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, line);
            return;
        }
        QRect cell = r.adjusted(2, 1, -2, -1);
        p->setPen(QColor(60, 60, 60));
        p->drawRect(cell.adjusted(0, 0, -1, -1));
        cell.adjust(1, 1, -1, -1);
        const int percent = std::clamp(index.data(kBarPercent).toInt(), 0, 100);
        const int split = cell.left() + (percent * cell.width() + 50) / 100;
        const QRect filled(cell.left(), cell.top(), split - cell.left(), cell.height());
        const QRect rest(split, cell.top(), cell.right() + 1 - split, cell.height());
        p->fillRect(filled, index.data(kBarColour).value<QColor>());
        p->fillRect(rest, option.palette.color(QPalette::Button));
        p->save();
        p->setClipRect(filled);
        p->setPen(background);
        p->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, line);
        p->setClipRect(rest);
        p->setPen(option.palette.color(QPalette::WindowText));
        p->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, line);
        p->restore();
    }
};

QTableWidget* MakeList(int columns, QWidget* parent)
{
    auto* list = new QTableWidget(SlotPairView::kLines, columns, parent);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    list->setFocusPolicy(Qt::ClickFocus);
    for (int row = 0; row < SlotPairView::kLines; ++row)
        for (int column = 0; column < columns; ++column) {
            auto* item = new QTableWidgetItem;
            item->setBackground(Qc(colours::kWindow));
            item->setForeground(Qc(colours::kBlack));
            list->setItem(row, column, item);
        }
    return list;
}

} // namespace

SlotPairView::SlotPairView(int pair, QWidget* parent) : QWidget(parent)
{
    summary_ = MakeList(2, this);
    summary_->setObjectName(QStringLiteral("summary%1").arg(pair));
    summary_->setColumnWidth(0, kLetterColumnWidth);
    summary_->horizontalHeader()->setStretchLastSection(true);
    summary_->setIconSize(QSize(kSummaryImageSize, kSummaryImageSize));
    status_ = MakeList(1, this);
    status_->setObjectName(QStringLiteral("status%1").arg(pair));
    status_->horizontalHeader()->setStretchLastSection(true);
    status_->setItemDelegate(new StatusLineDelegate(status_));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    summary_->setMinimumWidth(260);
    status_->setMinimumWidth(380);
    layout->addWidget(summary_, 3);
    layout->addWidget(status_, 5);

    connect(summary_, &QTableWidget::cellClicked, this, [this](int row, int) { emit summaryClicked(row); });
    connect(status_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { emit statusDoubleClicked(row); });
}

void SlotPairView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QTableWidget* list : {summary_, status_}) {
        const int rowHeight = (list->viewport()->height() + 2) / kLines;
        for (int row = 0; row < kLines; ++row)
            list->setRowHeight(row, rowHeight);
    }
}

void SlotPairView::ShowLines(int line, const SlotLines& lines)
{
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* item = summary_->item(line, column);
        item->setText(Qs(lines.summaryText[column]));
        item->setForeground(Qc(lines.summaryTextColour));
        item->setBackground(Qc(lines.summaryBackground));
    }
    summary_->item(line, 0)->setIcon(lines.summaryImage == kImageNone ? QIcon() : QIcon(SummaryImage(lines.summaryImage)));
    QTableWidgetItem* status = status_->item(line, 0);
    status->setText(Qs(lines.statusText));
    status->setForeground(Qc(lines.statusTextColour));
    status->setBackground(Qc(lines.statusBackground));
    status->setData(kBarVisible, lines.barVisible);
    status->setData(kBarColour, Qc(lines.barColour));
    status->setData(kBarPercent, lines.barPercent);
}

} // namespace velmira::ui
