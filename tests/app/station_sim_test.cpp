// The station model on the simulated bus with its timers running on a scaled clock:
// the arrival countdown and automatic start keep their timing, and a running job's
// disk that leaves the bus during its controller restart comes back into the job.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "app/drive_disk_layout.h"
#include "app/serve_events.h"
#include "app/station_model.h"
#include "config/station_setup.h"
#include "disk/fat_tools.h"
#include "sim/disk_report.h"
#include "device/scsi_commands.h"
#include "sim/sim_device_tree.h"
#include "platform/clock.h"
#include "platform/log_format.h"
#include "sim/sim_transport.h"
#include "support/sanitizer_pace.h"
#include "support/fake_device_tree.h"
#include "support/fake_steps.h"
#include "support/force_ce_routine.h"
#include "support/scripted_transport.h"

namespace velmira::test {
namespace {

class StationSimTest : public ::testing::Test {
protected:
    explicit StationSimTest(double clockScale = 20.0)
        : clock_(std::make_shared<ScaledClock>(clockScale / test::SanitizerSlowdown())), bus_(std::make_shared<sim::SimBus>()),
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

    // Start on the station's own disk layout (not the fake) with the settings as set now.
    void StartWithTheRealLayout()
    {
        layoutValues_ = std::make_unique<StationValues>();
        layoutValues_->settings = settings_;
        realLayout_ = std::make_unique<DriveDiskLayout>(*layoutValues_, station_.Flags(),
                                                        SharedControllerData(DefaultDataDir() / "controller"));
        station_.Context().layout = realLayout_.get();
        station_.Context().settings = &layoutValues_->settings;
        MakeModel();
        model_->PressStart();
    }

    // Runs the event loop until done() holds or `limitMs` station ms have passed.
    bool RunUntil(const std::function<bool()>& done, uint32_t limitMs)
    {
        const uint32_t start = clock_->TickCount();
        ServeEventsUntil([&] { return done() || clock_->TickCount() - start > limitMs; }, 1);
        return done();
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
    std::unique_ptr<StationValues> layoutValues_;
    std::unique_ptr<DriveDiskLayout> realLayout_;
};

// The arrival timeline is checked to about a second of station time: on a slower clock,
// so that a busy machine's scheduling delays stay well inside it.
class StationSimTimelineTest : public StationSimTest {
protected:
    StationSimTimelineTest() : StationSimTest(5.0) {}
};

TEST_F(StationSimTimelineTest, PluggedDiskSettlesShowsItsFlashAndStartsAutomatically)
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

// A card information page that carries only its mark, as a formatted disk's does.
std::vector<uint8_t> MarkedCardPage()
{
    std::vector<uint8_t> page(2048, 0);
    std::memcpy(page.data(), "USBC", 4);
    return page;
}

// The card information page of a station disk with this serial number: the mark, the
// serial-number flag and the serial string descriptor.
std::vector<uint8_t> CardPageWithSerial(const std::string& serial)
{
    std::vector<uint8_t> page = MarkedCardPage();
    page[316] = 0x55;
    page[828] = static_cast<uint8_t>(2 + 2 * serial.size());
    page[829] = 3;
    for (std::size_t i = 0; i < serial.size(); ++i)
        page[830 + 2 * i] = static_cast<uint8_t>(serial[i]);
    return page;
}

// FF 1C straight to the disk: the page the controller keeps.
bool WriteCardPage(sim::SimDisk& disk, std::vector<uint8_t> page)
{
    ScsiCommand c;
    c.cdb = {0xFF, 0x1C};
    c.direction = DataDirection::Out;
    c.data = page.data();
    c.length = static_cast<uint32_t>(page.size());
    return disk.Execute(c);
}

// Disks are told apart by the serial number they report. The job's own disk comes back
// from its restart with the serial number the job wrote and stays the job's disk; a
// different disk put into the port while the job's disk is away never reaches the job
// (whose wait for its disk fails), and is a new arrival in the slot once the job ended.
TEST_F(StationSimTest, DisksAreToldApartByTheSerialNumberTheyReport)
{
    ASSERT_NE(bus_->Plug(2, std::make_shared<sim::SimDisk>(sim::DefaultModel())), kNoDevice);
    MakeModel();
    formatter_.onFormat = [this](const DriveSetup& setup) {
        ASSERT_TRUE(WriteCardPage(*bus_->DiskAt(2), CardPageWithSerial("2612180000017")));
        setup.serialGiven("2612180000017");
        ResetController(setup.job->Device);
    };
    model_->PressStart();
    EXPECT_EQ(station_.Job(0).ResultCode, kResultPassed) << station_.Job(0).Log->Text();
    EXPECT_EQ(layout_.calls.size(), 1u);
    EXPECT_EQ(bus_->DiskAt(2)->UsbSerialNumber(), "2612180000017");

    // The same disk once more; during its format it is pulled and another one goes in.
    sim::SimDiskModel otherModel = sim::DefaultModel();
    otherModel.seed += 1;
    auto other = std::make_shared<sim::SimDisk>(otherModel);
    const std::string otherSerial = other->UsbSerialNumber();
    formatter_.onFormat = [&](const DriveSetup&) {
        bus_->Unplug(2);
        bus_->Plug(2, other);
    };
    model_->PressStart();
    const SlotJob& job = station_.Job(0);
    const std::string log = job.Log->Text();
    EXPECT_EQ(job.ResultCode, kResultRebootFailed) << log;
    EXPECT_NE(log.find("   ### Err: another disk (SN=" + otherSerial + ") came to this port.\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("   ### Err: Disk re-boot up fail(90).\r\n"), std::string::npos) << log;
    EXPECT_EQ(layout_.calls.size(), 1u) << "nothing was laid out on the other disk";
    // Once the job ended, the other disk is the slot's new disk.
    EXPECT_NE(job.Device.load(), kNoDevice);
    EXPECT_GT(job.SettleCount.load(), 0);
    EXPECT_EQ(bus_->DiskAt(2), other);
}

// The real disk layout on a simulated disk, in DOS-format-only mode: the CD-ROM unit
// holds the ISO, the secure area lies behind the public area in unit 1, the disk comes
// back from the layout's restart with the CD-ROM unit in front, and no log line names
// the password.
TEST_F(StationSimTest, LayoutGivesTheDiskItsCdromUnitAndSecureArea)
{
    TempFolder dir;
    std::string iso(300 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < iso.size(); ++i)
        iso[i] = static_cast<char>(i % 251);
    std::ofstream(dir.Path() / "disc.iso", std::ios::binary) << iso;

    auto disk = std::make_shared<sim::SimDisk>(sim::DefaultModel());
    ASSERT_NE(bus_->Plug(2, disk), kNoDevice);
    ASSERT_TRUE(WriteCardPage(*disk, MarkedCardPage()));  // a formatted disk's card information page
    settings_.FlashTypeIndex = kFlashTypeDosFormatOnly;
    settings_.CdromEnabled = 1;
    settings_.CDROM_ISO = (dir.Path() / "disc.iso").string();
    settings_.SecureEnabled = 1;
    settings_.Partition1 = 1;
    settings_.Partition2 = 2;
    settings_.Partition2Size = 16;
    settings_.SecurePassword = "s3cr3t-Pw";
    settings_.PasswordTable[0].Password = "s3cr3t-Pw";
    settings_.SecurePasswordHint = "the usual";
    settings_.DOSVolume = "PUBLIC";
    settings_.DOSVolume2 = "PRIVATE";
    StartWithTheRealLayout();

    const SlotJob& job = station_.Job(0);
    const std::string log = job.Log->Text();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log;
    EXPECT_EQ(log.find("s3cr3t-Pw"), std::string::npos);
    EXPECT_NE(log.find("   DOS Format (CDROM=1,Public="), std::string::npos) << log;
    EXPECT_NE(log.find("Build Lun(0) CD-ROM\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Build Lun(1) SECURE\r\n"), std::string::npos) << log;
    EXPECT_NE(station_.Board().Snapshot(0).statusText.find(", CD=1 MB"), std::string::npos)
        << station_.Board().Snapshot(0).statusText;
    const uint32_t cdSectors = (iso.size() + 2047) / 2048 * 4;
    const sim::ControllerState state = disk->State();
    EXPECT_EQ(Get32(&state.infoPage[322]), cdSectors);
    EXPECT_EQ(state.infoPage[408], 200);
    EXPECT_EQ(state.hintBlock.size(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&state.hintBlock[4])), "the usual");

    // Back from the restart: the CD-ROM unit in front, 2048-byte blocks.
    const DeviceHandle device = station_.Job(0).Device.load();
    uint8_t inquiry[56] = {};
    ASSERT_TRUE(Inquiry(device, inquiry));
    EXPECT_EQ(inquiry[0], 5);
    std::vector<uint8_t> block(2048);
    ScsiCommand read;
    read.cdb = {0x28, 0, 0, 0, 0, 1, 0, 0, 1};
    read.direction = DataDirection::In;
    read.data = block.data();
    read.length = 2048;
    ASSERT_TRUE(disk->Execute(read));
    EXPECT_EQ(std::memcmp(block.data(), iso.data() + 2048, 2048), 0);

    std::vector<sim::ExportedUnit> units;
    std::string error;
    ASSERT_TRUE(sim::ExportUnits(*disk, dir.Path() / "out.img", units, &error)) << error;
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].what, "CD-ROM unit");
    std::ifstream cd(units[0].file, std::ios::binary);
    const std::string cdBytes((std::istreambuf_iterator<char>(cd)), std::istreambuf_iterator<char>());
    ASSERT_EQ(cdBytes.size(), cdSectors * 512u);
    EXPECT_EQ(cdBytes.substr(0, iso.size()), iso);
    EXPECT_EQ(units[2].what, "secure area");
    EXPECT_EQ(units[2].sectors, 16u * 2048);
    if (MissingFatTools().empty()) {
        for (int n : {1, 2}) {
            const ToolRun dirRun = RunTool({"mdir", "-i", units[n].file.string() + "@@32256", "::"});
            EXPECT_EQ(dirRun.ExitCode, 0) << dirRun.Output;
            EXPECT_NE(dirRun.Output.find(n == 1 ? "PUBLIC" : "PRIVATE"), std::string::npos) << dirRun.Output;
        }
    }
}

// A disk whose card information page is not there fails all three layout attempts:
// code 28, the layout's reason in the log, the Err7 text with the disk size.
TEST_F(StationSimTest, ThreeFailedLayoutAttemptsEndWithTheirReason)
{
    auto disk = std::make_shared<sim::SimDisk>(sim::DefaultModel());
    ASSERT_NE(bus_->Plug(2, disk), kNoDevice);
    settings_.FlashTypeIndex = kFlashTypeDosFormatOnly;
    settings_.SecureEnabled = 1;
    settings_.SecurePassword = "s3cr3t-Pw";
    StartWithTheRealLayout();

    const SlotJob& job = station_.Job(0);
    const std::string log = job.Log->Text();
    EXPECT_EQ(job.ResultCode, kResultSecureFailed) << log;
    EXPECT_NE(log.find("   ### Err: SECURE failed(30).\r\n"), std::string::npos) << log;
    std::size_t attempts = 0;
    for (std::size_t at = 0; (at = log.find("Create Partition\r\n", at)) != std::string::npos; ++at)
        ++attempts;
    EXPECT_EQ(attempts, 3u);
    const uint32_t mb = disk->LogicalSectors() / 2048;
    EXPECT_EQ(station_.Board().Snapshot(0).statusText,
              StrPrintf("Disk=%.2f MB, Err: ", static_cast<double>(mb)) + station_.Texts().Text(kTextReadWriteFail));
    EXPECT_EQ(log.find("s3cr3t-Pw"), std::string::npos);
    EXPECT_TRUE(disk->State().areaSelections.empty());
}

// With Auto START the disk that comes back from its own job's last restart is that
// job's disk: the slot keeps the verdict and the disk is not produced again.
TEST_F(StationSimTest, DiskBackFromItsJobsRestartKeepsTheVerdictAndIsNotStartedAgain)
{
    settings_.FlashTypeIndex = kFlashTypeDosFormatOnly;
    MakeModel();
    model_->SetAutoStart(true);
    ASSERT_NE(bus_->Plug(3, std::make_shared<sim::SimDisk>(sim::DefaultModel())), kNoDevice);
    ASSERT_TRUE(RunUntil([&] { return layout_.CallCount() > 0 && !station_.Flags().Busy(); }, 40000));
    // Long enough for a settle countdown and a delayed start after the job.
    const uint32_t ended = clock_->TickCount();
    RunUntil([] { return false; }, 15000);
    EXPECT_GE(clock_->TickCount() - ended, 15000u);
    model_->SetAutoStart(false);

    EXPECT_EQ(layout_.calls.size(), 1u) << "the disk was produced once";
    const SlotJob& job = station_.Job(0);
    EXPECT_EQ(job.ResultCode, kResultPassed) << job.Log->Text();
    EXPECT_NE(station_.Board().Snapshot(0).statusText.find(" Complete, Disk="), std::string::npos)
        << station_.Board().Snapshot(0).statusText;
    EXPECT_EQ(station_.Board().Snapshot(0).summaryImage, kImagePassed);
    EXPECT_NE(job.Log->Text().find("Date : "), std::string::npos) << "the job's log stays";
}

// fsck.fat -n on the partition of an exported unit (its first partition entry).
ToolRun FsckUnit(const std::filesystem::path& unitFile, const std::filesystem::path& partFile)
{
    std::ifstream in(unitFile, std::ios::binary);
    std::string mbr(512, '\0');
    in.read(mbr.data(), 512);
    const uint32_t first = Get32(reinterpret_cast<const uint8_t*>(&mbr[446 + 8]));
    const uint32_t sectors = Get32(reinterpret_cast<const uint8_t*>(&mbr[446 + 12]));
    in.seekg(std::streamoff{first} * 512);
    std::string part(std::size_t{sectors} * 512, '\0');
    in.read(part.data(), static_cast<std::streamsize>(part.size()));
    std::ofstream(partFile, std::ios::binary) << part;
    return RunTool({"fsck.fat", "-n", partFile.string()});
}

// Two removable disks from the real layout on a simulated disk: after the restart the
// disk has both units, each exported unit is a sound FAT volume, and the second holds
// its post-copy folder.
TEST_F(StationSimTest, TwoDisksLeaveTheStationAsTwoSoundUnits)
{
    if (!MissingFatTools().empty())
        GTEST_SKIP() << MissingFatTools();
    TempFolder dir;
    WriteFile(dir.Path() / "copy2" / "notes" / "readme.txt", "second disk contents\n");
    auto disk = std::make_shared<sim::SimDisk>(sim::DefaultModel());
    disk->SetLogicalSectors(81920);  // 40 MB: small units to check
    ASSERT_NE(bus_->Plug(2, disk), kNoDevice);
    ASSERT_TRUE(WriteCardPage(*disk, MarkedCardPage()));
    settings_.FlashTypeIndex = kFlashTypeDosFormatOnly;
    settings_.TwoDisks = 1;
    settings_.Partition2 = 1;
    settings_.Partition2Size = 16;
    settings_.EnablePostCopy2 = 1;
    settings_.PostCopyPath2 = (dir.Path() / "copy2").string();
    settings_.DOSVolume = "FIRST";
    settings_.DOSVolume2 = "SECOND";
    StartWithTheRealLayout();

    const SlotJob& job = station_.Job(0);
    ASSERT_EQ(job.ResultCode, kResultPassed) << job.Log->Text();
    EXPECT_NE(job.Log->Text().find("   >>> Two LUN Disk, no SECURE <<<\r\n"), std::string::npos);
    const std::vector<sim::DiskUnit> units = disk->Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].sectors, 16u * 2048);
    EXPECT_EQ(units[0].sectors + units[1].sectors, disk->LogicalSectors());

    std::vector<sim::ExportedUnit> files;
    std::string error;
    ASSERT_TRUE(sim::ExportUnits(*disk, dir.Path() / "out.img", files, &error)) << error;
    ASSERT_EQ(files.size(), 2u);
    for (int n = 0; n < 2; ++n) {
        const ToolRun fsck = FsckUnit(files[n].file, dir.Path() / ("part" + std::to_string(n)));
        EXPECT_EQ(fsck.ExitCode, 0) << fsck.Output;
    }
    const ToolRun copy = RunTool({"mcopy", "-n", "-i", MtoolsImage(files[1].file), "::NOTES/README.TXT",
                                  (dir.Path() / "back.txt").string()});
    ASSERT_EQ(copy.ExitCode, 0) << copy.Output;
    EXPECT_EQ(ReadFile(dir.Path() / "back.txt"), "second disk contents\n");
}

} // namespace
} // namespace velmira::test

namespace velmira::test {
namespace {

TEST_F(StationSimTest, EjectTakesTheDisksOffTheBusAndTheirSlotsEmpty)
{
    for (int port : {1, 2, 3})
        ASSERT_NE(bus_->Plug(port, std::make_shared<sim::SimDisk>(sim::DefaultModel())), kNoDevice);
    tree_.SetEjectVeto(2, "process 77 (cp) using /media/op/DISK2/big.iso");
    MakeModel();
    ASSERT_EQ(model_->Discovery().DeviceCount(), 3);
    ASSERT_TRUE(model_->Buttons().eject);
    model_->PressEject();
    ASSERT_TRUE(RunUntil([&] { return model_->Discovery().DeviceCount() == 1 && station_.Job(2).Device == kNoDevice; },
                         5000));
    EXPECT_EQ(bus_->DiskAt(1), nullptr) << "ejected disks have left the bus";
    EXPECT_EQ(bus_->DiskAt(3), nullptr);
    EXPECT_NE(bus_->DiskAt(2), nullptr);
    EXPECT_EQ(tree_.EjectRequests(1), 1);
    EXPECT_EQ(tree_.EjectRequests(2), 3) << "the held disk: tried again twice, then left";
    EXPECT_EQ(station_.Board().Snapshot(0).statusText, "");
    EXPECT_EQ(station_.Board().Snapshot(0).summaryImage, kImageNone);
    EXPECT_EQ(station_.Board().Snapshot(1).statusText, "Eject refused by process 77 (cp) using /media/op/DISK2/big.iso");
    EXPECT_TRUE(model_->Buttons().start && model_->Buttons().eject);

    // Once the program lets go, the next Eject takes the last disk.
    tree_.SetEjectVeto(2, "");
    model_->PressEject();
    ASSERT_TRUE(RunUntil([&] { return station_.Job(1).Device == kNoDevice; }, 5000));
    EXPECT_EQ(bus_->DiskAt(2), nullptr);
    EXPECT_FALSE(model_->Buttons().start || model_->Buttons().eject || model_->Buttons().clean);
}

} // namespace
} // namespace velmira::test
