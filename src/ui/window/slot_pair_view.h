#pragma once
// One list pair of the main window: four slots, each on one line of the summary list
// (drive letter, flash or device name, image) and of the status list (text, colours,
// progress bar).

#include <QWidget>

#include "results/slot_board.h"

namespace velmira {
class CListCtrlEx;
class CSummaryListCtrl;
}

namespace velmira::ui {

class SlotPairView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLines = 4;
    static constexpr int kLetterColumnWidth = 52;

    explicit SlotPairView(int pair, QWidget* parent = nullptr);

    // Shows one slot's lines on line `line` (0..3).
    void ShowLines(int line, const SlotLines& lines);

    CSummaryListCtrl* Summary() const { return summary_; }
    CListCtrlEx* Status() const { return status_; }

signals:
    void summaryClicked(int line);
    void statusDoubleClicked(int line);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CSummaryListCtrl* summary_;
    CListCtrlEx* status_;
};

} // namespace velmira::ui
