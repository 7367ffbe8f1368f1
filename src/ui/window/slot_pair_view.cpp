/*
 * Lays two four-row lists side by side and keeps the rows filling the widget's height. The
 * constructor makes all rows up front, so ShowLines only overwrites rows that exist. Clicks leave
 * as signals that carry just a row number. A resize that changes the status row height runs Init,
 * with the line states saved before and put back after.
 */
#include "ui/window/slot_pair_view.h"

#include <QHBoxLayout>
#include <QHeaderView>

#include "ui/controls/list_ctrl_ex.h"
#include "ui/controls/summary_list_ctrl.h"
#include "ui/window/qt_text.h"
#include "ui/window/station_images.h"

namespace velmira::ui {

namespace {

// The board's window colour is the platform's own: the controls take an invalid colour
// for it (and a line on it keeps no margin).
QColor ControlColour(Rgb c) { return c == colours::kWindow ? QColor() : Qc(c); }

} // namespace

SlotPairView::SlotPairView(int pair, QWidget* parent) : QWidget(parent)
{
    summary_ = new CSummaryListCtrl(this);
    summary_->setObjectName(QStringLiteral("summary%1").arg(pair));
    summary_->InsertColumn(0, QString(), Qt::AlignLeft | Qt::AlignVCenter, kLetterColumnWidth);
    summary_->InsertColumn(1, QString(), Qt::AlignLeft | Qt::AlignVCenter, 200);
    // The second column takes all the width the letter column leaves, so its 200 is only a
    // starting value.
    summary_->horizontalHeader()->setStretchLastSection(true);
    summary_->SetImageList(SummaryImageStrip(), kImageMask);
    summary_->setFocusPolicy(Qt::ClickFocus);
    status_ = new CListCtrlEx(this);
    status_->setObjectName(QStringLiteral("status%1").arg(pair));
    status_->InsertColumn(0, QString(), 400);
    status_->setFocusPolicy(Qt::ClickFocus);
    for (int line = 0; line < kLines; ++line) {
        summary_->InsertItem(line, QString());
        summary_->SetItemImage(line, 0, kImageNone);
        status_->InsertItem(line, QString());
    }
    summary_->setMinimumWidth(260);
    status_->setMinimumWidth(380);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Stretch 3 to 5: at 804 pixels across, 4 go to the gap and the lists get about 300 and 500.
    layout->addWidget(summary_, 3);
    layout->addWidget(status_, 5);

    // The row counts within this pair, 0 to 3; the receiver must know which pair sent it to find
    // the slot.
    connect(summary_, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) { emit summaryClicked(at.row()); });
    connect(status_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& at) { emit statusDoubleClicked(at.row()); });
}

void SlotPairView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Four lines fill each list.
    summary_->SetRowHeight((summary_->viewport()->height() + 2) / kLines);
    // Init sets every line's bar back: the lines are shown again from the board.
    const int height = (status_->viewport()->height() + 2) / kLines;
    // Whole-number division keeps Init rare: viewport heights 118 to 121 all give 30, so a change
    // within them, or of the width alone, leaves the lines untouched.
    if (height != status_->RowHeight()) {
        std::array<LineState, kLines> kept;
        for (int line = 0; line < kLines; ++line)
            kept[line] = status_->Line(line);
        // The copies must be taken before this call, as afterwards the old bar states can no
        // longer be read back.
        status_->Init(height);
        for (int line = 0; line < kLines; ++line) {
            status_->SetRowTextColor(line, kept[line].rowText);
            status_->SetBarColor(line, kept[line].bar);
            status_->SetBarVisible(line, kept[line].barVisible);
            status_->SetBarPercent(line, kept[line].barPercent);
        }
    }
}

void SlotPairView::ShowLines(int line, const SlotLines& lines)
{
    for (int column = 0; column < 2; ++column)
        summary_->SetItemText(line, column, Qs(lines.summaryText[column]));
    summary_->SetCellTextColor(line, -1, ControlColour(lines.summaryTextColour), false);
    summary_->SetCellBkColor(line, -1, ControlColour(lines.summaryBackground), false);
    summary_->SetItemImage(line, 0, lines.summaryImage);
    // This only schedules a paint, so the text, colours and image set above appear together.
    summary_->viewport()->update();

    status_->SetRowTextColor(line, ControlColour(lines.statusTextColour));
    status_->SetRowBkColor(line, ControlColour(lines.statusBackground));
    // The bar takes its colour as given, even one equal to kWindow; only text and background turn
    // that into the invalid colour.
    status_->SetBarColor(line, Qc(lines.barColour));
    status_->SetBarVisible(line, lines.barVisible);
    status_->SetBarPercent(line, lines.barPercent);
    status_->SetItemText(line, 0, Qs(lines.statusText));
}

} // namespace velmira::ui
