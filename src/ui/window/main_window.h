#pragma once
// The station's main window: a view over the station model. It shows the model's
// buttons, clock, information lines and title, and the slot board's lines; its
// buttons, check box, list clicks and hot keys call the model. Job threads never touch
// it: a 100 ms timer repaints each slot whose change counter moved since it was last
// shown (at most ten times a second a slot), from a snapshot of the slot's whole state,
// so the last text, colour and percent are never lost.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/button_labels.h"
#include "app/station_model.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace velmira {
class CClockDisplay;
}

namespace velmira::ui {

class SlotPairView;
class TestResultDialog;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 100;

    MainWindow(StationModel& model, const ButtonLabels& labels, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the model's start-up and starts the repaint timer.
    void Start();

    // Each dialog the window opens goes through this before it is shown (tests answer it).
    std::function<void(TestResultDialog&)> onDialog;
    // The station's counts line under the buttons ("Today: ..."), asked for at every
    // window change (at least once a second, with the clock); empty: no line.
    std::function<std::string()> countsText;
    // Called with every finished job's slot once its verdict is on the board.
    std::function<void(int slot, const SlotLines& lines)> onJobFinished;

    QPushButton* StartButton() const { return start_; }
    QCheckBox* AutoStartBox() const { return autoStart_; }
    QPushButton* StopButton() const { return stop_; }
    QPushButton* SetupButton() const { return setup_; }
    QPushButton* PortAlignmentButton() const { return portAlignment_; }
    QPushButton* EjectButton() const { return eject_; }
    QPushButton* CleanButton() const { return clean_; }
    QPushButton* QuitButton() const { return quit_; }
    SlotPairView* Pair(int pair) const { return pairs_[pair]; }
    CClockDisplay* Clock() const { return clock_; }
    QString InfoText() const;
    QString CountsText() const;
    // Repaints of slot lines so far (for the responsiveness benchmark and tests).
    uint64_t SlotRepaints() const { return repaints_; }

    // Repaints every slot whose lines changed since they were last shown.
    void RefreshSlots();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void RefreshWindow();
    void ApplyFocus();
    void OnStart();
    void OnSummaryClicked(int slot);
    void OnStatusDoubleClicked(int slot);
    void ShowDialog(int slot, std::string text);
    void ShowClock();

    StationModel& model_;
    Station& station_;
    QPushButton* start_;
    QCheckBox* autoStart_;
    QPushButton* stop_;
    QPushButton* setup_;
    QPushButton* portAlignment_;
    QPushButton* eject_;
    QPushButton* clean_;
    QPushButton* quit_;
    CClockDisplay* clock_;
    QLabel* version_;
    std::array<QLabel*, 6> info_{};
    QLabel* pattern_;
    QLabel* counts_;
    std::array<SlotPairView*, 4> pairs_{};
    std::array<uint64_t, kSlotCount> shown_{};
    QTimer* refresh_;
    uint64_t repaints_ = 0;
    std::optional<ClockFace> clockShown_;
    bool quitPending_ = false;
    int launches_ = 0;  // launch waits in progress (Start and Clean wait inside their click)
};

} // namespace velmira::ui
