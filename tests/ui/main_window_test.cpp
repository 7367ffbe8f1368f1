// The main window driven through its real widgets on simulated disks: the button
// states through a whole production, the slot lines from the job threads, the hot keys.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "ui/controls/list_ctrl_ex.h"
#include "ui/window/slot_pair_view.h"
#include "window_rig.h"

namespace velmira::test {
namespace {

// The enabled state of Start, Stop, Setup, Port Alignment, Eject, Clean, Quit as "SsPpEcQ"
// letters, a dash for a disabled button.
std::string ButtonStates(const ui::MainWindow& w)
{
    const std::array<std::pair<QPushButton*, char>, 7> buttons{{{w.StartButton(), 'S'},
                                                                {w.StopButton(), 's'},
                                                                {w.SetupButton(), 'P'},
                                                                {w.PortAlignmentButton(), 'p'},
                                                                {w.EjectButton(), 'E'},
                                                                {w.CleanButton(), 'c'},
                                                                {w.QuitButton(), 'Q'}}};
    std::string states;
    for (const auto& [button, letter] : buttons)
        states += button->isEnabled() ? letter : '-';
    return states;
}

// What the status list holds for a slot's line.
struct StatusLine {
    QString text;
    LineState state;
};
StatusLine Status(ui::MainWindow& w, int slot)
{
    CListCtrlEx* list = w.Pair(slot / 4)->Status();
    return {list->ItemText(slot % 4, 0), list->Line(slot % 4)};
}

TEST(MainWindowTest, ButtonStatesFollowAWholeProductionDrivenThroughTheWidgets)
{
    WindowRig rig(3);
    // Disk 3 breaks its writes: its layout fails.
    rig.bus->DiskAt(3)->FailNext(0x2A0000, 1 << 30);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::MainWindow& w = *rig.window;
    EXPECT_EQ(ButtonStates(w), "SsPpEcQ");  // idle with disks

    // While Start waits for its jobs (inside its click), only Stop and Quit.
    std::string duringLaunch;
    bool barSeen = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!rig.Runtime().Flags().Busy())
            return;
        if (duringLaunch.empty())
            duringLaunch = ButtonStates(w);
        w.RefreshSlots();
        barSeen = barSeen || Status(w, 0).state.barVisible;
    });
    probe.start(1);
    QTest::mouseClick(w.StartButton(), Qt::LeftButton);
    probe.stop();
    EXPECT_EQ(duringLaunch, "-s----Q");
    EXPECT_TRUE(barSeen) << "a running slot shows its progress bar";
    EXPECT_FALSE(rig.Runtime().Flags().Busy());
    EXPECT_EQ(ButtonStates(w), "SsPpEcQ");  // the launch's end enables all six again

    // Verdicts as the window shows them: passed light blue (not sorted), failed red.
    for (int slot : {0, 1}) {
        EXPECT_TRUE(Status(w, slot).text.contains(QStringLiteral("Complete"))) << slot;
        EXPECT_EQ(Status(w, slot).state.rowBk, QColor(150, 200, 250)) << slot;
    }
    EXPECT_TRUE(Status(w, 2).text.contains(QStringLiteral("Err: "))) << Status(w, 2).text.toStdString();
    EXPECT_EQ(Status(w, 2).state.rowBk, QColor(250, 10, 10));
    // The counts line: today's jobs of this station from its records.
    EXPECT_TRUE(ServeUntil([&] { return w.CountsText().startsWith(QStringLiteral("Today: 2 passed, 1 failed")); }))
        << w.CountsText().toStdString();

    // Auto START ticked: everything but Quit off, the focus on the box; unticked: back.
    QTest::mouseClick(w.AutoStartBox(), Qt::LeftButton, {}, QPoint(4, w.AutoStartBox()->height() / 2));
    ASSERT_TRUE(rig.Model().AutoStartTicked());
    EXPECT_EQ(ButtonStates(w), "------Q");
    EXPECT_TRUE(w.AutoStartBox()->hasFocus() || !w.isActiveWindow());
    QTest::mouseClick(w.AutoStartBox(), Qt::LeftButton, {}, QPoint(4, w.AutoStartBox()->height() / 2));
    ASSERT_FALSE(rig.Model().AutoStartTicked());
    EXPECT_EQ(ButtonStates(w), "SsPpEcQ");

    // Eject: every disk leaves the bus; Start, Eject and Clean follow once nothing settles.
    QTest::mouseClick(w.EjectButton(), Qt::LeftButton);
    ASSERT_TRUE(ServeUntil([&] { return rig.bus->Present().empty() && !w.StartButton()->isEnabled(); }));
    EXPECT_EQ(ButtonStates(w), "-sPp--Q");  // idle without disks
}

TEST(MainWindowTest, StartWaitsForTheStartUpScan)
{
    WindowRig rig(4);
    ui::MainWindow& w = *rig.window;
    w.Start();
    // Before the scan the records know no disk: Start, Eject and Clean are held.
    ASSERT_FALSE(rig.Model().StartupScanDone());
    EXPECT_EQ(ButtonStates(w), "-sPp--Q");
    rig.Model().PressStart();
    EXPECT_FALSE(rig.Runtime().Flags().Busy());
    ASSERT_TRUE(ServeUntil([&] { return rig.Model().StartupScanDone(); }));
    EXPECT_EQ(ButtonStates(w), "SsPpEcQ");
    QTest::mouseClick(w.StartButton(), Qt::LeftButton);
    w.RefreshSlots();
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(Status(w, slot).text.contains(QStringLiteral("Complete"))) << slot << " " << Status(w, slot).text.toStdString();
}

TEST(MainWindowTest, SlotLinesRepaintAtMostTenTimesASecondAndEndOnTheLastState)
{
    WindowRig rig(0);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::MainWindow& w = *rig.window;
    SlotBoard& board = rig.Runtime().Board();
    // The start-up lines shown first.
    ServeUntil([] { return false; }, 3 * ui::MainWindow::kRefreshMs / 1000.0);
    const uint64_t before = w.SlotRepaints();

    // Two job threads write as fast as they can for half a second.
    std::atomic<bool> done{false};
    const auto writer = [&](int slot) {
        board.SetProgressBar(slot, true, colours::kBarGrey);
        for (int i = 0; !done; ++i)
            board.SetProgress(slot, i % 101, "Scanning " + std::to_string(i));
        board.SetProgress(slot, 77, "the last text");
        board.SetStatusColours(slot, colours::kWhite, colours::kFailRed);
    };
    QElapsedTimer clock;
    clock.start();
    std::thread a(writer, 5), b(writer, 9);
    ServeUntil([&] { return clock.elapsed() >= 500; });
    done = true;
    a.join();
    b.join();
    ServeUntil([&] { return clock.elapsed() >= 500 + 3 * ui::MainWindow::kRefreshMs; });
    const double seconds = clock.elapsed() / 1000.0;

    // Two slots, each at most once per 100 ms (plus the last state and one for the edges).
    const uint64_t repaints = w.SlotRepaints() - before;
    EXPECT_LE(repaints, static_cast<uint64_t>(2 * (seconds * 10 + 3) * SanitizerSlowdown())) << repaints;
    EXPECT_GE(repaints, 2u);
    for (int slot : {5, 9}) {
        const StatusLine line = Status(w, slot);
        EXPECT_EQ(line.text, QStringLiteral("77 % - the last text")) << slot;
        EXPECT_TRUE(line.state.barVisible) << slot;
        EXPECT_EQ(line.state.barPercent, 77) << slot;
        EXPECT_EQ(line.state.rowBk, QColor(250, 10, 10)) << slot;
        EXPECT_EQ(line.state.rowText, QColor(255, 255, 255)) << slot;
    }
}

TEST(MainWindowTest, HotKeysActOnlyWhileTheWindowIsShownAndSetupAndQuitOnlyWhileIdle)
{
    WindowRig rig(2);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::MainWindow& w = *rig.window;
    StationFlags& flags = rig.Runtime().Flags();
    const auto press = [&](Qt::Key key) { QTest::keyClick(&w, key, Qt::ControlModifier); };

    // Idle: Ctrl+T sets the stop request, Ctrl+S opens the configuration.
    press(Qt::Key_T);
    EXPECT_TRUE(flags.UserBreak);
    flags.UserBreak = false;
    press(Qt::Key_S);
    EXPECT_EQ(rig.setupOpened, 1);

    // While jobs run: Ctrl+S and Ctrl+Q do nothing, Ctrl+T stops the jobs.
    bool pressed = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (pressed || !flags.Busy())
            return;
        pressed = true;
        press(Qt::Key_S);
        press(Qt::Key_Q);
        press(Qt::Key_T);
    });
    during.start(1);
    QTest::mouseClick(w.StartButton(), Qt::LeftButton);
    during.stop();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(rig.setupOpened, 1);
    EXPECT_TRUE(w.isVisible());
    for (int slot : {0, 1})
        EXPECT_EQ(rig.Runtime().Job(slot).ResultCode, kResultUserBreak) << slot;

    // Minimised: no hot key acts (the window's state is looked at every 500 ms).
    w.showMinimized();
    ServeUntil([] { return false; }, 0.2);
    flags.UserBreak = false;
    press(Qt::Key_T);
    press(Qt::Key_S);
    press(Qt::Key_Q);
    EXPECT_FALSE(flags.UserBreak);
    EXPECT_EQ(rig.setupOpened, 1);
    EXPECT_TRUE(w.isVisible());

    // Shown again and idle: Ctrl+Q closes the window.
    w.showNormal();
    ServeUntil([] { return false; }, 0.2);
    press(Qt::Key_Q);
    EXPECT_FALSE(w.isVisible());
}

} // namespace
} // namespace velmira::test
