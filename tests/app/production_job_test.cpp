/*
 * Runs ProductionJob and CleanJob against a fake transport, formatter and layout, and checks the
 * four things a job leaves behind: its result code, its log, the slot's lines on the board and the
 * commands sent to the disk. The fixture wires these into one JobContext with a good default disk,
 * and a test then changes settings or the fake disk, calls Run and compares. Log, board, layout
 * calls and sent commands live as long as the fixture, so tests with several runs clear them or
 * remember where a run began.
 */
#include "app/production_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app/static_slot_devices.h"
#include "platform/clock.h"
#include "support/fake_disks.h"
#include "support/fake_steps.h"

namespace velmira {
namespace {

using test::FakeDiskTransport;
using test::FakeFormatter;
using test::FakeLayout;
using test::TransportScope;

// Eleven appears as 0000000B in the handle line that the clean job logs.
constexpr DeviceHandle kDev = 11;
// Slots count from 0 here, while the log counts from 1, so slot 5 is logged as "Device 6".
constexpr int kSlot = 5;

// Members are built in the order written: scope needs transport, and results keeps to board, texts
// and flags, so those must stay above their users.
struct JobFixture : ::testing::Test {
    std::shared_ptr<FakeDiskTransport> transport = std::make_shared<FakeDiskTransport>();
    TransportScope scope{transport};
    SlotBoard board;
    ErrorTexts texts;
    StationFlags flags;
    SlotResults results{board, texts, flags};
    ProductionSettings settings;
    FlashSelection flash;
    StationConfig station;
    StaticSlotDevices devices;
    FakeFormatter formatter;
    FakeLayout layout;
    JobContext cx;
    SlotLog log;
    SlotJob job;

    void SetUp() override
    {
        // The job's waits are measured on the station clock, and a disk that stays away costs at
        // least 12,700 ms of it. The large scale keeps such a test short in real time.
        SetStationClock(std::make_shared<ScaledClock>(20000.0));
        cx.settings = &settings;
        cx.flash = &flash;
        cx.station = &station;
        cx.results = &results;
        cx.flags = &flags;
        cx.devices = &devices;
        cx.formatter = &formatter;
        cx.layout = &layout;
        cx.versionText = "3.102  (2010.01.11) (Test)";
        job.SlotIndex = kSlot;
        job.Log = &log;
        // A 2 KB page is four sectors of 512 bytes. The tests expect that 4 in the drive setup and
        // 2048 bytes in the page-sized commands.
        job.PageKB = 2;
        job.BlockKB = 128;
        job.SortingDone = 1;
        Plug(0xA6);
        // One chip at position 0, with the ID that most flash ID cases use as the good one.
        transport->Disk(kDev).ids[0] = {0xEC, 0xD3, 0x51, 0x95, 0x58};
    }
    // The clock is set through a free function and outlives the fixture, so it is put back for the
    // next test.
    void TearDown() override { SetStationClock(nullptr); }

    // The firmware revision is kept in two places, the fake disk and the slot table. Setting both
    // together keeps a test from running with two different revisions.
    void Plug(uint8_t firmware)
    {
        transport->Disk(kDev).firmware = firmware;
        devices.Assign(kSlot, kDev, firmware);
    }
    // As a launch does: a new verdict each time.
    void Run()
    {
        // The same job object is used for run after run, so a failure code or a cleared
        // SortingDone from the last run must not leak into the next one.
        job.ResultCode = kResultPassed;
        job.SortingDone = 1;
        ProductionJob(job, cx);
    }
    SlotLines Lines() { return board.Snapshot(kSlot); }
    // Looks through everything sent since the fixture was built, not just the last run. After
    // several runs a hit may come from an earlier one. The prefix must not be longer than a
    // command block.
    bool Sent(std::initializer_list<uint8_t> prefix)
    {
        for (const auto& c : transport->SentTo(kDev))
            if (std::equal(prefix.begin(), prefix.end(), c.cdb.begin()))
                return true;
        return false;
    }
    // Splits at CR LF. Text after the last CR LF becomes a line of its own, but a log that ends in
    // CR LF gives no empty last line: "a\r\nb\r\n" is two lines.
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        const std::string text = log.Text();
        std::size_t at = 0;
        for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(text.substr(at, end - at));
        if (at < text.size())
            lines.push_back(text.substr(at));
        return lines;
    }
};

// Passing needs at least one chip, and the ID of each chip found must be in FlashID. So two
// different chips pass with both IDs listed, and fail with one listed, naming CE-1 as the culprit.
// No chip at all fails too, although nothing mismatches.
TEST_F(JobFixture, CheckFlashIdModeComparesEveryPresentChip)
{
    struct Case {
        std::vector<std::array<uint8_t, 5>> chips;
        std::string flashId;
        bool pass;
        std::string why = "";  // the log line after the error: the ID found, the IDs expected
    } cases[] = {
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}}, "ECD3519558", true},
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}, {0xEC, 0xD3, 0x51, 0x95, 0x58}}, "ECD3519558", true},
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}, {0x98, 0xD5, 0x94, 0x32, 0x76}}, "ECD3519558,98D5943276", true},
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}, {0x98, 0xD5, 0x94, 0x32, 0x76}}, "ECD3519558", false,
         "   CE-1 Flash ID=98D5943276, expected an ID of FlashID=ECD3519558"},
        {{}, "ECD3519558", false,  // no chip at all
         "   No flash ID found, expected an ID of FlashID=ECD3519558"},
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}}, "", false, "   CE-0 Flash ID=ECD3519558, expected an ID of FlashID=(empty)"},
        // A catalogue written in lower case, as the arrival check accepts it.
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}, {0x98, 0xD5, 0x94, 0x32, 0x76}}, "5,ecd3519558,98d5943276,2,128,MP000", true},
        {{{0xEC, 0xD3, 0x51, 0x95, 0x58}, {0x98, 0xD5, 0x94, 0x32, 0x76}}, "5,ecd3519558,2,128", false,
         "   CE-1 Flash ID=98D5943276, expected an ID of FlashID=5,ecd3519558,2,128"},
    };
    settings.FlashTypeIndex = kFlashTypeCheckFlashId;
    for (const auto& c : cases) {
        log.Clear();
        board.Clear(kSlot);
        auto& disk = transport->Disk(kDev);
        // An ID of five FF bytes counts as an empty position. Filling all of them first removes
        // the chips of the previous case, so a one-chip case does not inherit a second chip.
        for (auto& id : disk.ids)
            id.fill(0xFF);
        for (std::size_t i = 0; i < c.chips.size(); ++i)
            disk.ids[i] = c.chips[i];
        flash.FlashID = c.flashId;
        Run();
        const auto lines = LogLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("Date : ", 0), 0u);
        EXPECT_EQ(lines[1], "Tools: USB Velmira 3.102  (2010.01.11) (Test)");
        EXPECT_EQ(lines[2], "Device 6:0xA6");
        if (c.pass) {
            EXPECT_EQ(job.ResultCode, kResultPassed) << c.flashId;
            EXPECT_EQ(Lines().statusText, " PASS");
            EXPECT_EQ(Lines().statusBackground, colours::kPassGreen);
            // A pass in this mode logs nothing beyond the three header lines.
            EXPECT_EQ(lines.size(), 3u);
        } else {
            EXPECT_EQ(job.ResultCode, kResultBadFlash) << c.flashId;
            EXPECT_EQ(Lines().statusText, "Err: Bad or Wrong Flash");
            // Three header lines, the error, and the line that says which ID was found and which
            // were expected.
            ASSERT_EQ(lines.size(), 5u);
            EXPECT_EQ(lines[3], "   ### Error: Something wrong on the FLASH interface.");
            EXPECT_EQ(lines[4], c.why);
        }
    }
    // This mode only compares, so even the passing cases never reach the formatter.
    EXPECT_EQ(formatter.formats, 0);
    EXPECT_TRUE(Sent({0xFF, 0x14, 0x00}));
    EXPECT_TRUE(Sent({0xFF, 0x14, 0x45}));
    EXPECT_TRUE(Sent({0xFE, 0x00}));
}

// The refusals happen at different depths. 0x8F is turned away with just the header in the log,
// 0xAA and 0xA3 fail in the low-level format step with 255, and a supported 0xA6 whose flash table
// lacks its signature fails there with 3.
TEST_F(JobFixture, ControllerAndFlashTableRefusals)
{
    struct Case {
        uint8_t firmware;
        bool signature;
        uint8_t code;
        std::vector<std::string> extraLog;
        std::string status;
    } cases[] = {
        {0x8F, true, kResultNotSupported, {}, "Device is not supported"},
        {0xAA, true, kResultNotSupported,
         {"   Error: This chip(0xAA) is not supported.", "   ### Err: Low Level Format Fail(255)."},
         "Err: Not support controller"},
        {0xA3, true, kResultNotSupported,
         {"   Error: This chip(0xA3) is not supported.", "   ### Err: Low Level Format Fail(255)."},
         "Err: Not support controller"},
        {0xA6, false, kResultBadFlash,
         {"   ### Error: Something wrong on the FLASH interface.", "   ### Err: Low Level Format Fail(3)."},
         "Err: Bad or Wrong Flash"},
    };
    for (const auto& c : cases) {
        log.Clear();
        Plug(c.firmware);
        transport->Disk(kDev).signature = c.signature;
        Run();
        EXPECT_EQ(job.ResultCode, c.code);
        auto lines = LogLines();
        // The three header lines come first, so the case's own lines start at index 3.
        ASSERT_EQ(lines.size(), 3 + c.extraLog.size());
        for (std::size_t i = 0; i < c.extraLog.size(); ++i)
            EXPECT_EQ(lines[3 + i], c.extraLog[i]);
        EXPECT_EQ(Lines().statusText, c.status);
    }
    EXPECT_EQ(formatter.formats, 0);
}

TEST_F(JobFixture, NoDeviceFailsWithoutHeaderAndKeepsTheResultCode)
{
    devices.Assign(kSlot, kNoDevice, 0);
    // A code set before the job starts must survive it. ProductionJob is called directly because
    // Run would reset the code to passed.
    job.ResultCode = kResultControllerFault17;
    ProductionJob(job, cx);
    EXPECT_EQ(job.ResultCode, kResultControllerFault17);
    // The device is checked before the header is written, so the log stays without even the date
    // line.
    EXPECT_TRUE(log.Empty());
    EXPECT_EQ(Lines().statusText, "Device lost connection");
    EXPECT_EQ(Lines().statusBackground, colours::kFailRed);
}

TEST_F(JobFixture, FullPassWritesTheEndOfPassLines)
{
    // The last three values are the sorting flag, the bin and the Force-CE flag. Bin 3 comes back
    // as "(Bin3)" at the end of the completion line.
    formatter.outcome = {true, kResultPassed, 1, 3, 0};
    // 2,048,000 sectors of 512 bytes are 1000 MB. Less the 128 sectors reserved at the end,
    // 2,047,872 remain for the public area.
    transport->Disk(kDev).capacity = 2048 * 1000;
    Run();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log.Text();
    EXPECT_EQ(formatter.formats, 1);
    EXPECT_EQ(formatter.last.sectorsPerPage, 4);
    EXPECT_EQ(formatter.last.listGroup, 1);
    EXPECT_EQ(formatter.last.listRow, 1);
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 8u) << log.Text();
    EXPECT_EQ(lines[3], "   Total=2048000,PublicArea=2047872, SecureArea=0, CD=0");
    EXPECT_EQ(lines[4], "   >>> no SECURE area <<<");
    EXPECT_EQ(lines[5], "   Total Capacity: 2048000 sectors, 1000 MBytes");
    // The elapsed time varies, so the line is compared with its own tail and just the 18
    // characters before it are really checked. The length of 26 in the next check leaves eight for
    // hh:mm:ss.
    EXPECT_EQ(lines[6], "   Elasped Time = " + lines[6].substr(18));
    EXPECT_EQ(lines[6].size(), 26u);
    // The disk has no readable boot sector, so the size comes from the capacity.
    EXPECT_EQ(lines[7], "   " + lines[6].substr(18) + " Complete, Disk=999.0 MBytes (Bin3)");
    // The log puts two blanks in front of the status text, which itself begins with one blank.
    EXPECT_EQ(Lines().statusText, lines[7].substr(2));
    EXPECT_EQ(Lines().statusBackground, colours::kPassGreen);
    EXPECT_EQ(Lines().summaryImage, kImagePassed);
    EXPECT_EQ(layout.sessions, 1);
    // As many sessions closed as opened: the job must not leave the layout session open.
    EXPECT_EQ(layout.sessionsClosed, 1);
    EXPECT_TRUE(Sent({0xFF, 0x1D}));
    // The last byte is the verdict shown on the device: 01 for passed, 00 for failed.
    EXPECT_TRUE(Sent({0xFF, 0x08, 0xFF, 0x01}));
}

TEST_F(JobFixture, CommandsOfAPassGoInTheOrderOfTheJobsSteps)
{
    std::size_t sentBeforeFormat = 0;
    // Records how many commands went out before the format. An index below this count was sent
    // before it, an index at or above it afterwards.
    formatter.onFormat = [&](const DriveSetup&) { sentBeforeFormat = transport->SentTo(kDev).size(); };
    Run();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log.Text();
    const auto sent = transport->SentTo(kDev);
    // Each step's commands, in the order the steps come; other commands may come between.
    const std::vector<std::vector<uint8_t>> steps = {
        {0xFF, 0x14, 0x00},        // 6: slot status at job start
        {0xFF, 0x40, 0x00, 0x00},  // 8: Force-CE off
        {0xFF, 0x03, 0x68},        // 8: flash ID table
        {0x00},                    // 11: the disk is back (after the format)
        {0x25},                    //     with its capacity
        {0xFF, 0x40, 0x00, 0x00},  // 16: Force-CE off
        {0xFF, 0x1D},              // 16: controller reset
        {0xFF, 0x08, 0xFF, 0x01},  // 23: result indicator: passed
        {0xFF, 0x14, 0x45},        //     slot status: slot 5 passed
        {0xFF, 0x01},              //     disk finished: mode byte read
        {0xFE, 0x00, 0x03},        //     and written with bits 0 and 1
    };
    // Moves forward only. Each step is searched for after the place where the previous one was
    // found, so a command sent too early cannot satisfy a later step.
    std::size_t at = 0;
    for (std::size_t n = 0; n < steps.size(); ++n) {
        while (at < sent.size() && !std::equal(steps[n].begin(), steps[n].end(), sent[at].cdb.begin()))
            ++at;
        ASSERT_LT(at, sent.size()) << "step command " << n << " missing or out of order";
        if (n == 2) {
            EXPECT_LT(at, sentBeforeFormat) << "the flash table is read before the format";
        } else if (n == 3) {
            EXPECT_GE(at, sentBeforeFormat) << "the wait for the disk follows the format";
        } else if (n == 1 || n == 5) {
            // PageKB is 2, so the length is 2 x 2 sectors of 512 bytes, 2048 bytes.
            EXPECT_EQ(sent[at].length, 2u * 2 * 512) << "a page of 2 x PageKB sectors";
        }
        // Steps past the match, so that one Force-CE command cannot count for both step 1 and step
        // 5.
        ++at;
    }
}

TEST_F(JobFixture, PassWithoutSortingIsLightBlueAndHasNoBinSuffix)
{
    // The third value is 0, which means the format did no sorting.
    formatter.outcome = {true, kResultPassed, 0, 0, 0};
    Run();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log.Text();
    EXPECT_EQ(Lines().statusBackground, colours::kPassLightBlue);
    EXPECT_EQ(Lines().statusText.find("(Bin"), std::string::npos);
    // Run sets this to 1 beforehand, so the 0 comes from the format's outcome.
    EXPECT_EQ(job.SortingDone, 0);
}

TEST_F(JobFixture, CapacityLineFormsAroundEightThousandSectors)
{
    // The two sides of the change of unit: 8191 x 512 is 4,193,792 bytes, and one sector more is
    // exactly 4 MB.
    for (uint32_t capacity : {8191u, 8192u}) {
        log.Clear();
        transport->Disk(kDev).capacity = capacity;
        Run();
        const std::string expected = capacity == 8191 ? "   Total Capacity: 8191 sectors, 4193792 Bytes\r\n"
                                                      : "   Total Capacity: 8192 sectors, 4 MBytes\r\n";
        EXPECT_NE(log.Text().find(expected), std::string::npos) << log.Text();
    }
}

TEST_F(JobFixture, FormatFailureAndModeSeven)
{
    // The fifth value reports that Force-CE was used. It must reach the job even though the format
    // failed.
    formatter.outcome = {false, kResultUnitWriteFailed, 1, 0, 1};
    Run();
    EXPECT_EQ(job.ResultCode, kResultUnitWriteFailed);
    EXPECT_NE(log.Text().find("   ### Err: Low Level Format Fail(41).\r\n"), std::string::npos);
    EXPECT_EQ(Lines().statusText, "Err: Too many bad blocks");
    EXPECT_EQ(job.ForceCEUsed, 1);
    // A failed format ends the job before any layout session is opened.
    EXPECT_EQ(layout.sessions, 0);

    log.Clear();
    board.Clear(kSlot);
    settings.FlashTypeIndex = kFlashTypeCheckNormalOrDowngrade;
    formatter.outcome = {true, kResultPassed, 1, 0, 0};
    Run();
    EXPECT_EQ(job.ResultCode, kResultPassed);
    EXPECT_EQ(layout.sessions, 0);
    // In this mode a good format is the end of the job: the header is all that is logged, and
    // neither a layout nor a completion line follows.
    EXPECT_EQ(LogLines().size(), 3u);
    // The job adds nothing of its own: the format step shows its verdict in mode 7.
    EXPECT_EQ(Lines().statusText, "Format Start");
}

// This mode leaves out the flash table and the low-level format, and with them the check of the
// controller revision. The job therefore passes on a revision that a full production would turn
// away.
TEST_F(JobFixture, DosFormatOnlySkipsTheControllerAndGoesToTheWait)
{
    settings.FlashTypeIndex = kFlashTypeDosFormatOnly;
    Plug(0x95);  // a controller the low-level format would refuse
    settings.SecureEnabled = 1;
    settings.Partition2Size = 100;
    settings.SecurePasswordHint = "hint";
    settings.SecurePassword = "secret";
    Run();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log.Text();
    EXPECT_FALSE(Sent({0xFF, 0x14, 0x00}));
    EXPECT_FALSE(Sent({0xFF, 0x03, 0x68}));
    EXPECT_EQ(formatter.formats, 0);
    // One call for the layout and one for the password hints that follow it.
    ASSERT_EQ(layout.calls.size(), 2u);
    // Sizes in the settings are in MB, and 2048 sectors make one MB, so 100 becomes 204,800
    // sectors.
    EXPECT_EQ(layout.calls[0].second, 100u * 2048);
    EXPECT_EQ(layout.calls[0].plan.securePassword, "secret");
    EXPECT_EQ(layout.calls[0].plan.securePasswordHint, "hint");
    EXPECT_EQ(layout.calls[0].plan.reservedSectors, 128u);
    EXPECT_EQ(layout.calls[1].what, "hints");  // 0x90..0x9F take four hints
    EXPECT_NE(log.Text().find("  ") , std::string::npos);
    EXPECT_NE(Lines().statusText.find(" Complete, Disks="), std::string::npos) << Lines().statusText;
}

TEST_F(JobFixture, DiskThatNeverComesBackFailsWithCodeNine)
{
    // A capacity of 0 stands for a disk that has not come back, so the job keeps asking until its
    // tries are used up.
    transport->Disk(kDev).capacity = 0;
    const uint32_t t0 = StationClock().TickCount();
    Run();
    // Ten passes of 200 ms + 1000 ms, then 200 ms and 500 ms before the last two reads.
    EXPECT_GE(StationClock().TickCount() - t0, 10u * 1200 + 700);
    EXPECT_EQ(job.ResultCode, kResultRebootFailed);
    // The second digit tells the two waits apart: 90 for this one before the layout, 91 for the
    // one after the layout's restart.
    EXPECT_NE(log.Text().find("   ### Err: Disk re-boot up fail(90).\r\n"), std::string::npos);
    // No flash verdict: the disk itself may be good.
    EXPECT_EQ(Lines().statusText, "Err: Disk did not come back after restart");
}

// With 2,048,000 sectors and 128 reserved, 500 MB for disk 1 is 1,024,000 sectors and leaves
// 2,048,000 - 1,024,000 - 128 = 1,023,872. When disk 2 is fixed at 200 MB, or 409,600 sectors,
// disk 1 gets the rest, 1,638,272. A first partition of 5000 MB does not fit, so it becomes 0.
TEST_F(JobFixture, AreaSizesAndLayoutAttempts)
{
    struct Case {
        uint32_t p1, p2;
        int twoDisks;
        int failures;
        uint32_t expectSecond;
        std::string expectLine;
        bool pass;
    } cases[] = {
        // Partition 1 larger than the disk: the second area takes everything.
        {5000, 0, 0, 0, 2047872, "   Total=2048000,PublicArea=0, SecureArea=2047872, CD=0", true},
        {500, 0, 1, 2, 1023872, "   Total Sectors=2048000, Disk1=1024000, Disk2=1023872", true},
        {0, 200, 1, 3, 409600, "   Total Sectors=2048000, Disk1=1638272, Disk2=409600", false},
    };
    transport->Disk(kDev).capacity = 2048000;
    for (const auto& c : cases) {
        log.Clear();
        // The checks below read calls[0], which must be this run's first attempt.
        layout.calls.clear();
        settings.Partition1Size = c.p1;
        settings.Partition2Size = c.p2;
        settings.TwoDisks = c.twoDisks;
        settings.SecureEnabled = 1;
        // The layout is tried up to three times: two failures still pass, the third fails the job.
        layout.failuresBeforeSuccess = c.failures;
        Run();
        EXPECT_NE(log.Text().find(c.expectLine + "\r\n"), std::string::npos) << log.Text();
        ASSERT_FALSE(layout.calls.empty());
        EXPECT_EQ(layout.calls[0].second, c.expectSecond);
        EXPECT_EQ(layout.calls[0].what, c.twoDisks ? "two" : "partitions");
        if (c.pass) {
            EXPECT_EQ(job.ResultCode, kResultPassed) << log.Text();
        } else {
            EXPECT_EQ(job.ResultCode, kResultSecureFailed);
            EXPECT_NE(log.Text().find("   ### Err: SECURE failed(33).\r\n"), std::string::npos);
            EXPECT_EQ(Lines().statusText, "Disk=1000.00 MB, Err: Read/Write Fail");
            // Sessions must be closed on the failing path as well.
            EXPECT_EQ(layout.sessionsClosed, layout.sessions);
        }
    }
}

// The requested size still appears in the log as 204,800 sectors, but with the switch off the
// layout is given a second area of 0 and no folder for it.
TEST_F(JobFixture, SecureAreaWithoutTheSwitchGetsNoSecondArea)
{
    settings.Partition2Size = 100;
    settings.SecureEnabled = 0;
    settings.EnablePostCopy = 1;
    settings.PostCopyPath = "/data/public";
    settings.PostCopyPath2 = "/data/secure";  // not enabled
    Run();
    // A single call also shows that no password hint was sent.
    ASSERT_EQ(layout.calls.size(), 1u);
    EXPECT_EQ(layout.calls[0].second, 0u);
    EXPECT_EQ(layout.calls[0].folder1, "/data/public");
    EXPECT_EQ(layout.calls[0].folder2, "");
    EXPECT_NE(log.Text().find("SecureArea=204800"), std::string::npos);
}

TEST_F(JobFixture, PasswordHintIsTriedTwice)
{
    settings.SecureEnabled = 1;
    settings.Partition2Size = 10;
    // One failure is made good by the second try, while two use up both tries and fail the job.
    for (int failures : {1, 2}) {
        log.Clear();
        layout.calls.clear();
        layout.hintFailures = failures;
        Run();
        if (failures == 1) {
            EXPECT_EQ(job.ResultCode, kResultPassed) << log.Text();
        } else {
            EXPECT_EQ(job.ResultCode, kResultSecureFailed);
            EXPECT_NE(log.Text().find("   ### Err: SECURE failed(SetPasswordTip).\r\n"), std::string::npos);
        }
    }
}

TEST_F(JobFixture, CdromImageSizeAndRefusals)
{
    const auto dir = std::filesystem::temp_directory_path() / "velmira-job-iso";
    std::filesystem::create_directories(dir);
    const auto iso = (dir / "disc.iso").string();
    { std::ofstream(iso, std::ios::binary) << std::string(2049, 'x'); }  // two CD sectors
    // The image has 2049 bytes, one more than a CD sector of 2048, so it is rounded up to two CD
    // sectors, which are eight disk sectors of 512 bytes.
    settings.CdromEnabled = 1;
    settings.CDROM_ISO = iso;
    Run();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log.Text();
    ASSERT_FALSE(layout.calls.empty());
    EXPECT_EQ(layout.calls[0].cdSectors, 8u);
    EXPECT_EQ(layout.calls[0].iso, iso);
    EXPECT_NE(log.Text().find("   CDROM image:" + iso + "\r\n"), std::string::npos);
    // Eight sectors are only 4 KB, yet the status line shows 1 MB and not 0.
    EXPECT_NE(Lines().statusText.find(", CD=1 MB"), std::string::npos) << Lines().statusText;

    // A relative image name is taken from the station's working folder.
    log.Clear();
    layout.calls.clear();
    // The relative name must resolve to the same full path as before, so the layout never sees the
    // short form.
    cx.workDir = dir;
    settings.CDROM_ISO = "disc.iso";
    Run();
    ASSERT_EQ(job.ResultCode, kResultPassed) << log.Text();
    EXPECT_EQ(layout.calls[0].cdSectors, 8u);
    EXPECT_EQ(layout.calls[0].iso, iso);

    log.Clear();
    // The forced size replaces the eight sectors of the image. 5,000,000 is 4c4b40 in hex and
    // exceeds the fake disk's 400000, or 4,194,304 sectors, and the log prints both numbers.
    settings.CDROM_ForceSize = 5000000;
    Run();
    EXPECT_EQ(job.ResultCode, kResultCdromTooLarge);
    EXPECT_NE(log.Text().find("   ### Err: CDROM file too large(00400000<004c4b40).\r\n"), std::string::npos)
        << log.Text();
    EXPECT_EQ(Lines().statusText, "Err: CD-ROM image too large or missing");

    log.Clear();
    // The forced size is taken back so that the missing file is the one thing wrong. It fails with
    // the same code as an image that is too large, and only the log and status text tell them
    // apart.
    settings.CDROM_ForceSize = 0;
    settings.CDROM_ISO = (dir / "missing.iso").string();
    Run();
    EXPECT_EQ(job.ResultCode, kResultCdromTooLarge);
    EXPECT_NE(log.Text().find("CDROM image not found"), std::string::npos);
    EXPECT_EQ(Lines().statusText, "Err: CD-ROM image not found");
    std::filesystem::remove_all(dir);
}

TEST_F(JobFixture, CleanJobRunsTheEraseOnlyWithKnownGeometry)
{
    CleanJob(job, cx);
    EXPECT_EQ(formatter.erases, 1);
    EXPECT_NE(log.Text().find("Handle : 0000000B\r\n"), std::string::npos);
    // Without a page size the erase cannot be set up, so the count of erases stays at 1.
    job.PageKB = 0;
    CleanJob(job, cx);
    EXPECT_EQ(formatter.erases, 1);
    EXPECT_EQ(Lines().statusText, "Flash Parameters Error");
    EXPECT_EQ(Lines().statusBackground, colours::kDarkRed);
    // PageKB is still 0 here, so the lost connection being shown proves that the device is checked
    // before the geometry.
    devices.Assign(kSlot, kNoDevice, 0);
    CleanJob(job, cx);
    // Unlike ProductionJob, which keeps the earlier code when the device is missing, the clean job
    // sets one.
    EXPECT_EQ(job.ResultCode, kResultLostConnection);
    EXPECT_EQ(Lines().statusText, "Device lost connection");
}

} // namespace
} // namespace velmira

namespace velmira {
namespace {

// The job's two stop paths: a stop noticed when the low-level format returns (the
// format itself passed) and a stop noticed after the disk came back, before the layout.
// Neither lays out the disk or marks it finished, and both end the job.
TEST_F(JobFixture, StopRequestsEndTheJobBeforeTheLayout)
{
    // Commands from `from` on.
    std::size_t from = 0;
    // Looks only from index from onward, because Sent would also find commands of the earlier run.
    auto sentInRun = [&](std::initializer_list<uint8_t> prefix) {
        const auto sent = transport->SentTo(kDev);
        for (std::size_t i = from; i < sent.size(); ++i)
            if (std::equal(prefix.begin(), prefix.end(), sent[i].cdb.begin()))
                return true;
        return false;
    };

    // During the format.
    formatter.onFormat = [&](const DriveSetup&) {
        // Raised inside the format call, so the job first meets the stop when the format returns.
        flags.UserBreak = true;
        from = transport->SentTo(kDev).size();  // what follows the format
    };
    // Set as a launch would leave it, so that the check after the run shows the job clearing it.
    flags.SetRunning(kSlot);
    Run();
    EXPECT_EQ(formatter.formats, 1);
    EXPECT_FALSE(flags.IsRunning(kSlot));
    EXPECT_EQ(layout.sessions, 0);
    EXPECT_FALSE(sentInRun({0x00})) << "no wait for the disk after a stop";
    EXPECT_FALSE(sentInRun({0xFF, 0x1D}));
    EXPECT_FALSE(sentInRun({0xFE}));
    EXPECT_NE(Lines().summaryImage, kImagePassed);

    // After the wait for the disk (a DOS-format-only job goes there at once).
    formatter.onFormat = nullptr;
    // Moves the starting point past the first run, so its commands do not count in the checks
    // below.
    from = transport->SentTo(kDev).size();
    log.Clear();
    settings.FlashTypeIndex = kFlashTypeDosFormatOnly;
    // The stop is already set when this run starts, yet it takes effect after the wait for the
    // disk, as the capacity read below shows.
    flags.UserBreak = true;
    flags.SetRunning(kSlot);
    Run();
    // Still the one format of the first run, since this mode does not format.
    EXPECT_EQ(formatter.formats, 1);
    EXPECT_FALSE(flags.IsRunning(kSlot));
    EXPECT_TRUE(sentInRun({0x25})) << "the wait for the disk comes first";
    EXPECT_NE(log.Text().find("   ### User BREAK ###.\r\n"), std::string::npos) << log.Text();
    EXPECT_EQ(layout.sessions, 0);
    EXPECT_FALSE(sentInRun({0xFF, 0x1D}));
    EXPECT_FALSE(sentInRun({0xFE}));
    EXPECT_NE(Lines().summaryImage, kImagePassed);
}

// The upper end of the controller revisions the low-level format takes.
TEST_F(JobFixture, TopControllerRevisionIsFormattedAndTheNextOneRefused)
{
    // 0xA9 is the last revision taken and 0xAA the first one above it, so moving the limit by one
    // in either direction fails this test.
    Plug(0xA9);
    Run();
    EXPECT_EQ(job.ResultCode, kResultPassed) << log.Text();
    EXPECT_EQ(formatter.formats, 1);

    log.Clear();
    Plug(0xAA);
    Run();
    EXPECT_EQ(job.ResultCode, kResultNotSupported);
    EXPECT_EQ(formatter.formats, 1) << "0xAA never reaches the format";
}

} // namespace
} // namespace velmira

namespace velmira {
namespace {

// After the layout the controller restarts once more: a disk that does not come back
// fails the job with 9 instead of passing with commands that reach nothing.
TEST_F(JobFixture, DiskThatDoesNotComeBackAfterTheLayoutRestartFailsTheJob)
{
    settings.FlashTypeIndex = kFlashTypeDosFormatOnly;
    settings.SecureEnabled = 1;
    // The disk vanishes while it is being laid out. The wait before the layout has succeeded by
    // then, so it is the later wait that must notice.
    layout.onLayout = [&] { transport->Disk(kDev).ready = false; };
    Run();
    EXPECT_EQ(job.ResultCode, kResultRebootFailed) << log.Text();
    EXPECT_NE(log.Text().find("   ### Err: Disk re-boot up fail(91).\r\n"), std::string::npos) << log.Text();
    EXPECT_EQ(log.Text().find("Complete"), std::string::npos);
    EXPECT_EQ(Lines().statusText, "Err: Disk did not come back after restart");
    EXPECT_NE(Lines().summaryImage, kImagePassed);
    for (const test::LayoutCall& call : layout.calls)
        EXPECT_NE(call.what, "hint") << "no hint is sent to a disk that is gone";
    // The mode byte that marks the disk as finished must not be written after the failure.
    EXPECT_FALSE(Sent({0xFE}));
}

// The CD-ROM unit must leave the 128 sectors kept free at the end; a forced size
// left in the settings counts only with CD-ROM on; a stop right after a good format
// shows the stop.
TEST_F(JobFixture, CdromSizeLeavesTheReservedEndAndCountsOnlyWithCdromOn)
{
    settings.FlashTypeIndex = kFlashTypeDosFormatOnly;
    transport->Disk(kDev).capacity = 2048000;
    // The process number in the name keeps test runs at the same time from deleting each other's
    // image.
    const auto iso = std::filesystem::temp_directory_path() / ("velmira_job_cd_" + std::to_string(getpid()) + ".iso");
    std::ofstream(iso) << "cd";
    settings.CdromEnabled = 1;
    settings.CDROM_ISO = iso.string();
    // Leaves 100 sectors at the end, 28 fewer than the reserve needs, so the job refuses before it
    // opens a session.
    settings.CDROM_ForceSize = 2048000 - 100;
    Run();
    EXPECT_EQ(job.ResultCode, kResultCdromTooLarge) << log.Text();
    EXPECT_NE(log.Text().find("   ### Err: CDROM file too large("), std::string::npos);
    EXPECT_EQ(layout.sessions, 0) << "nothing is written";

    log.Clear();
    settings.CDROM_ForceSize = 2048000 - 128;  // the largest that leaves the end free
    Run();
    EXPECT_EQ(job.ResultCode, kResultPassed) << log.Text();
    ASSERT_EQ(layout.calls.size(), 1u);
    // The CD-ROM unit takes 2,047,872 sectors and the reserve the other 128, which leaves nothing
    // for the first area.
    EXPECT_EQ(layout.calls[0].plan.FirstSectors(), 0u);

    log.Clear();
    layout.calls.clear();
    // The forced size of the last run stays in the settings on purpose: with CD-ROM off it must
    // count as 0 sectors.
    settings.CdromEnabled = 0;
    settings.TwoDisks = 1;
    Run();
    EXPECT_EQ(job.ResultCode, kResultPassed) << log.Text();
    ASSERT_EQ(layout.calls.size(), 1u);
    EXPECT_EQ(layout.calls[0].what, "two");
    EXPECT_EQ(layout.calls[0].plan.cdSectors, 0u);
    std::filesystem::remove(iso);
}

TEST_F(JobFixture, StopRightAfterAGoodFormatShowsTheStop)
{
    // The format still reports success, so the result code must come from the stop and not from
    // the format's outcome.
    formatter.onFormat = [&](const DriveSetup&) { flags.UserBreak = true; };
    Run();
    EXPECT_EQ(job.ResultCode, kResultUserBreak);
    EXPECT_NE(log.Text().find("   ### User BREAK ###.\r\n"), std::string::npos) << log.Text();
    EXPECT_EQ(Lines().statusText, "Err: User BREAK");
    EXPECT_TRUE(Sent({0xFF, 0x08, 0xFF, 0x00})) << "the failure indication";
    EXPECT_EQ(layout.sessions, 0);
}

} // namespace
} // namespace velmira

namespace velmira::test {
namespace {

// The slot's devices, with the mount releases answered from a script.
class MountedSlotDevices : public SlotDevices {
public:
    // Handles and firmware come from the wrapped object, which is kept by reference and must
    // outlive this one.
    explicit MountedSlotDevices(SlotDevices& inner) : inner_(inner) {}
    DeviceHandle SlotDevice(int slot) override { return inner_.SlotDevice(slot); }
    uint8_t SlotFirmwareVersion(int slot) override { return inner_.SlotFirmwareVersion(slot); }
    EjectReply ReleaseMounts(DeviceHandle device) override
    {
        released.push_back(device);
        // An empty script means the release succeeds, so a test lists just the replies up to the
        // one it cares about.
        if (replies.empty())
            return {true, {}, {}};
        // Copied before the erase, which would invalidate a reference to the first element.
        EjectReply reply = replies.front();
        replies.erase(replies.begin());
        return reply;
    }
    std::vector<EjectReply> replies;
    std::vector<DeviceHandle> released;

private:
    SlotDevices& inner_;
};

// The job asks for the mounts to be released twice, at its start and again when the disk is back
// after the format, and a refusal at either point ends it with kResultDiskInUse.
TEST_F(JobFixture, NothingIsWrittenThroughAFileSystemSomethingHolds)
{
    settings.FlashTypeIndex = 2;
    MountedSlotDevices mounted(devices);
    cx.devices = &mounted;
    // The second field names who holds the disk and the third an error from the release itself.
    // They lead to different status texts, "Disk in use by" and "file systems not released".
    const EjectReply held{false, "process 812 (nautilus) using /media/op/DISK/a.jpg", {}};

    // Held when the job starts: no format, no layout.
    mounted.replies = {held};
    Run();
    EXPECT_EQ(job.ResultCode, kResultDiskInUse);
    EXPECT_EQ(formatter.formats, 0);
    EXPECT_TRUE(layout.calls.empty());
    EXPECT_EQ(Lines().statusText, "Err: Disk in use by process 812 (nautilus) using /media/op/DISK/a.jpg");
    EXPECT_NE(log.Text().find("   ### Err: Disk in use by process 812 (nautilus) using /media/op/DISK/a.jpg, "
                              "nothing written.\r\n"),
              std::string::npos);

    // Mounted again by the desktop when the disk came back from its restart: formatted,
    // but not laid out.
    log.Clear();
    mounted.released.clear();
    // The first release is granted and the second refused, so the format runs and the job stops
    // just before the layout.
    mounted.replies = {{true, {}, {}}, held};
    Run();
    EXPECT_EQ(job.ResultCode, kResultDiskInUse);
    EXPECT_EQ(formatter.formats, 1);
    EXPECT_TRUE(layout.calls.empty());
    EXPECT_EQ(mounted.released, (std::vector<DeviceHandle>{kDev, kDev}));

    // Released both times: the production goes on as ever.
    mounted.released.clear();
    // The two scripted replies are used up, so both releases now succeed by default.
    Run();
    EXPECT_EQ(job.ResultCode, kResultPassed);
    EXPECT_EQ(mounted.released.size(), 2u);

    // Clean erases nothing either while a file system is held.
    mounted.replies = {{false, {}, "cannot unmount /media/op/DISK: Operation not permitted"}};
    CleanJob(job, cx);
    EXPECT_EQ(job.ResultCode, kResultDiskInUse);
    // The refusal comes before the erase is started, so the formatter is not called at all.
    EXPECT_EQ(formatter.erases, 0);
    EXPECT_EQ(Lines().statusText,
              "Err: Disk's file systems not released: cannot unmount /media/op/DISK: Operation not permitted");
}

} // namespace
} // namespace velmira::test
