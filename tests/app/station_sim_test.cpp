// The station model on the simulated bus with its timers running on a scaled clock:
// the arrival countdown and automatic start keep their timing, and a running job's
// disk that leaves the bus during its controller restart comes back into the job.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>

#include "app/station_model.h"
#include "device/scsi_commands.h"
#include "sim/sim_device_tree.h"
#include "platform/clock.h"
#include "sim/sim_transport.h"
#include "support/fake_device_tree.h"
#include "support/fake_steps.h"
#include "support/force_ce_routine.h"
#include "support/scripted_transport.h"

namespace velmira::test {
namespace {

class StationSimTest : public ::testing::Test {
protected:
    StationSimTest()
        : clock_(std::make_shared<ScaledClock>(20.0)), bus_(std::make_shared<sim::SimBus>()),
          scope_(std::make_shared<sim::SimTransport>(bus_)), tree_(bus_)
    {
        SetStationClock(clock_);
        settings_.FlashTypeIndex = 2;
        settings_.CleanDataOnRemoveDevice = 1;
        station_.Context().settings = &settings_;
        station_.Context().flash = &flash_;
        station_.Context().station = &stationConfig_;
        station_.Context().formatter = &formatter_;
        station_.Context().layout = &layout_;
        station_.SetForceCeRoutine(kForceCeRoutine, "");
    }
    ~StationSimTest() override
    {
        model_.reset();
        SetStationClock(nullptr);
    }

    void MakeModel()
    {
        StationModelSetup setup;
        setup.station = &station_;
        setup.tree = &tree_;
        setup.ports = &ports_;
        setup.catalogue = "no-catalogue-here.ini";
        setup.edition = "Simulator";
        model_ = std::make_unique<StationModel>(setup);
        model_->InitMainWindow();
        RunUntil([&] { return model_->StartupScanDone(); }, 5000);
    }

    // Runs the event loop until done() holds or `limitMs` station ms have passed.
    bool RunUntil(const std::function<bool()>& done, uint32_t limitMs)
    {
        const uint32_t start = clock_->TickCount();
        while (!done()) {
            if (clock_->TickCount() - start > limitMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }

    // Station ms of the first command of a kind the disk at `port` received, after `from`.
    std::optional<uint32_t> FirstCommandMs(int port, uint32_t kind, uint32_t from)
    {
        for (const auto& record : bus_->DiskAt(port)->Commands())
            if (sim::CommandKind(record.cdb) == kind && record.stationMs >= from)
                return record.stationMs;
        return std::nullopt;
    }

    std::shared_ptr<ScaledClock> clock_;
    std::shared_ptr<sim::SimBus> bus_;
    TransportScope scope_;
    sim::SimDeviceTree tree_;
    MemoryPortStore ports_;
    ProductionSettings settings_;
    FlashSelection flash_;
    StationConfig stationConfig_;
    FakeFormatter formatter_;
    FakeLayout layout_;
    Station station_;
    std::unique_ptr<StationModel> model_;
};

TEST_F(StationSimTest, PluggedDiskSettlesShowsItsFlashAndStartsAutomatically)
{
    MakeModel();
    model_->SetAutoStart(true);
    const uint32_t plugged = clock_->TickCount();
    ASSERT_NE(bus_->Plug(3, std::make_shared<sim::SimDisk>(sim::DefaultModel())), kNoDevice);

    std::optional<uint32_t> sevenDots, twoDots, running;
    ASSERT_TRUE(RunUntil(
        [&] {
            const std::string text = station_.Board().Snapshot(0).statusText;
            const uint32_t now = clock_->TickCount() - plugged;
            if (!sevenDots && text == "Wait Driver Ready.......")
                sevenDots = now;
            if (!twoDots && text == "Wait Driver Ready..")
                twoDots = now;
            if (!running && station_.Flags().IsRunning(0))
                running = now;
            return running && FirstCommandMs(3, 0xFF1400, plugged);
        },
        20000));
    const uint32_t flashLine = *FirstCommandMs(3, 0xFF0368, plugged) - plugged;
    const uint32_t jobStart = *FirstCommandMs(3, 0xFF1400, plugged) - plugged;
    ASSERT_TRUE(sevenDots && twoDots);
    // Ticks come every station second; the first one after arrival shows seven dots.
    EXPECT_LE(*sevenDots, 1300u);
    EXPECT_NEAR(*twoDots, 6000.0, 1300.0);
    EXPECT_NEAR(flashLine, 7000.0, 1300.0) << "the flash check about 7 s after arrival";
    EXPECT_NEAR(*running, 8000.0, 1300.0);
    EXPECT_NEAR(jobStart, 11000.0, 1300.0) << "the job about 11 s after arrival";
    EXPECT_GE(jobStart, *running + 2900) << "the delayed job waits 3 s";

    ASSERT_TRUE(RunUntil([&] { return !station_.Flags().Busy(); }, 60000));
    model_->SetAutoStart(false);
}

TEST_F(StationSimTest, JobSurvivesItsDisksControllerRestart)
{
    ASSERT_NE(bus_->Plug(2, std::make_shared<sim::SimDisk>(sim::DefaultModel())), kNoDevice);
    MakeModel();
    const DeviceHandle before = station_.Job(0).Device;
    ASSERT_NE(before, kNoDevice);
    formatter_.onFormat = [](const DriveSetup& setup) {
        setup.log->Append("   low-level format lines before the restart\r\n");
        ResetController(setup.job->Device);  // the disk leaves the bus and comes back
    };
    ASSERT_TRUE(model_->Buttons().start);
    model_->PressStart();

    const SlotJob& job = station_.Job(0);
    const std::string log = job.Log->Text();
    EXPECT_EQ(job.ResultCode, kResultPassed) << log;
    EXPECT_NE(log.find("Date : "), std::string::npos) << log;
    EXPECT_NE(log.find("   low-level format lines before the restart\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("   Total Capacity: "), std::string::npos) << "the job went on after the restart\n" << log;
    EXPECT_NE(log.find(" Complete, Disk="), std::string::npos) << log;
    EXPECT_EQ(layout_.calls.size(), 1u);
    EXPECT_NE(station_.Job(0).Device.load(), before) << "the job's record holds the device that came back";
}

} // namespace
} // namespace velmira::test
