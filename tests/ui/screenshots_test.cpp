// A station's day in pictures, taken from the real widgets on sixteen simulated disks:
// the empty station, disks plugged in through the simulator panel and settling, a
// production with its bars, the verdicts (passed, failed by their faults), the Test
// Result dialog and the slot information. Each picture is checked for what it must show
// and saved in the screenshots folder (docs/ keeps reference copies).

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <array>

#include <QCheckBox>

#include "ui/controls/list_ctrl_ex.h"
#include "ui/controls/summary_list_ctrl.h"
#include "ui/window/simulator_panel.h"
#include "ui/window/slot_pair_view.h"
#include "ui/window/test_result_dialog.h"
#include "window_rig.h"

namespace velmira::test {
namespace {

// Where the pictures go: $VELMIRA_SCREENSHOT_DIR, or the build's screenshots folder.
std::filesystem::path ScreenshotDir()
{
    const char* dir = std::getenv("VELMIRA_SCREENSHOT_DIR");
    std::filesystem::path path = dir && *dir ? dir : VELMIRA_DEFAULT_SCREENSHOT_DIR;
    std::filesystem::create_directories(path);
    return path;
}

void Save(QWidget& widget, const char* name)
{
    const QImage picture = widget.grab().toImage();
    ASSERT_FALSE(picture.isNull()) << name;
    EXPECT_TRUE(picture.save(QString::fromStdString((ScreenshotDir() / name).string()))) << name;
}

// A dialog with its title above it, as a window manager would frame it.
void SaveDialog(QWidget& dialog, const char* name)
{
    const QImage body = dialog.grab().toImage();
    ASSERT_FALSE(body.isNull()) << name;
    constexpr int kTitleHeight = 26;
    QImage framed(body.width(), body.height() + kTitleHeight, QImage::Format_RGB32);
    framed.fill(QColor(60, 64, 72));
    QPainter p(&framed);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, body.width() - 16, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
    p.drawImage(0, kTitleHeight, body);
    p.end();
    EXPECT_TRUE(framed.save(QString::fromStdString((ScreenshotDir() / name).string()))) << name;
}

int FaultIndex(const std::string& start)
{
    const auto& faults = ui::SimFaults();
    for (std::size_t i = 0; i < faults.size(); ++i)
        if (faults[i].name.rfind(start, 0) == 0)
            return static_cast<int>(i);
    return -1;
}

LineState Line(ui::MainWindow& w, int slot) { return w.Pair(slot / 4)->Status()->Line(slot % 4); }
QString Text(ui::MainWindow& w, int slot) { return w.Pair(slot / 4)->Status()->ItemText(slot % 4, 0); }

void Click(QAbstractItemView* list, int line, bool twice)
{
    const QPoint at = list->visualRect(list->model()->index(line, list->model()->columnCount() - 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

TEST(ScreenshotsTest, AProductionDayOnSixteenDisks)
{
    // A slower clock than the other tests': the pictures need moments that last, and
    // sixteen disks' restarts keep their margin in a sanitizer build.
    WindowRig rig(0, ScanOnlySettings(), 10);
    ASSERT_TRUE(rig.StartAndSettle());
    ui::MainWindow& w = *rig.window;
    w.resize(1080, 600);
    ServeUntil([] { return false; }, 0.3);
    Save(w, "station-empty.png");

    // Sixteen disks plugged in through the panel: four of them with faults.
    ui::SimulatorPanel panel(rig.bus, DefaultDataDir() / "sim");
    const std::map<int, int> faults{{3, FaultIndex("Write errors")},
                                    {8, FaultIndex("Unsupported controller")},
                                    {11, FaultIndex("Read errors")},
                                    {14, FaultIndex("Write errors")}};
    for (int port = 1; port <= kSlotCount; ++port) {
        const auto fault = faults.find(port);
        ASSERT_TRUE(panel.PlugDisk(port, 0, fault == faults.end() ? 0 : fault->second))
            << panel.Message().toStdString();
    }
    ASSERT_TRUE(ServeUntil([&] {
        w.RefreshSlots();
        return Text(w, 15).startsWith(QStringLiteral("Wait Driver Ready..."));
    }));
    Save(w, "station-settling.png");
    ASSERT_TRUE(ServeUntil([&] { return !rig.Model().AnySlotSettling() && w.StartButton()->isEnabled(); }));
    w.RefreshSlots();
    EXPECT_TRUE(Text(w, 7).contains(QStringLiteral("Not support controller"))) << Text(w, 7).toStdString();

    // The production, pictured at the moment the most bars are on their way.
    int best = 0;
    QImage busiest;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!rig.Runtime().Flags().Busy())
            return;
        w.RefreshSlots();
        int running = 0;
        for (int s = 0; s < kSlotCount; ++s)
            running += Line(w, s).barVisible && Line(w, s).barPercent >= 5 && Line(w, s).barPercent <= 95;
        if (running > best) {
            best = running;
            busiest = w.grab().toImage();
        }
    });
    probe.start(1);
    QTest::mouseClick(w.StartButton(), Qt::LeftButton);
    probe.stop();
    EXPECT_GE(best, 6) << "at most " << best << " bars on their way at once";
    EXPECT_TRUE(busiest.save(QString::fromStdString((ScreenshotDir() / "station-production.png").string())));

    // The verdicts: every disk without a fault passed, the faulty ones failed. A disk
    // with write errors may end its job in a controller restart it did not come back
    // from in time ("Disk boot as 0 MBytes" after its repair, in a slow sanitizer build):
    // back after the job, it is a new arrival on a slot whose job failed.
    ServeUntil([] { return false; }, 0.3);
    const auto failedOrBackAfterFailing = [&](int s) {
        return Line(w, s).rowBk == QColor(250, 10, 10) ||
               (rig.Runtime().Job(s).ResultCode != kResultPassed &&
                Text(w, s).startsWith(QStringLiteral(">>> Disk is formatted")));
    };
    for (int s = 0; s < kSlotCount; ++s) {
        const bool faulty = faults.count(s + 1) > 0;
        EXPECT_EQ(Text(w, s).contains(QStringLiteral("Complete")), !faulty) << s << " " << Text(w, s).toStdString();
        if (faulty)
            EXPECT_TRUE(failedOrBackAfterFailing(s)) << s << " " << Text(w, s).toStdString();
        else
            EXPECT_EQ(Line(w, s).rowBk, QColor(150, 200, 250)) << s;
    }

    // The next shift sorts its disks: with sorting on and Auto START ticked, five passed
    // disks are swapped for new ones, which settle, start by themselves and pass sorted
    // (green) beside the first shift's verdicts.
    StationValues& values = rig.assembly->Setup().values;
    values.settings.FlashTypeIndex = 2;
    values.settings.SortingMethodIndex = 1;
    rig.Model().ShowSettingsInfo();
    w.AutoStartBox()->setChecked(true);
    const std::array<int, 5> swapped{1, 5, 10, 13, 16};
    for (int port : swapped) {
        ASSERT_TRUE(panel.UnplugDisk(port));
        ASSERT_TRUE(panel.PlugDisk(port, 0, 0));
    }
    ASSERT_TRUE(ServeUntil(
        [&] {
            w.RefreshSlots();
            for (int port : swapped)
                if (Line(w, port - 1).rowBk != QColor(50, 250, 50))
                    return false;
            return !rig.Runtime().Flags().Busy();
        },
        40));
    w.AutoStartBox()->setChecked(false);
    ServeUntil([] { return false; }, 0.3);
    for (int port : swapped)
        EXPECT_TRUE(Text(w, port - 1).contains(QStringLiteral("Complete"))) << port;
    EXPECT_EQ(Line(w, 1).rowBk, QColor(150, 200, 250));
    EXPECT_TRUE(failedOrBackAfterFailing(2)) << Text(w, 2).toStdString();
    Save(w, "station-verdicts.png");

    // The failed slot 3's log, and slot 2's flash information.
    int dialogs = 0;
    w.onDialog = [&](ui::TestResultDialog& dialog) {
        dialog.resize(700, dialogs == 0 ? 520 : 260);
        ServeUntil([] { return false; }, 0.05);
        SaveDialog(dialog, dialogs++ == 0 ? "test-result-dialog.png" : "slot-information.png");
        dialog.accept();
    };
    Click(w.Pair(0)->Status(), 2, true);
    Click(w.Pair(0)->Summary(), 1, false);
    EXPECT_EQ(dialogs, 2);
}

} // namespace
} // namespace velmira::test
